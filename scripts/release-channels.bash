# The release files of the channels beyond the archives and the Debian
# packages, each made by one function from what scripts/release built. Sourced
# by scripts/release, whose variables they read (root, version, epoch, made,
# targets) and whose list `published` they add their files' names to; a
# failure ends the release through its `die`.
#
#   release_rpm TRIPLE BUILD   tovak-<version>-1.<arch>.rpm  (rpmbuild)
#   release_aur BUILD          PKGBUILD, .SRCINFO            (AUR, tovak-bin)
#   release_install_script BUILD   install.sh
#
# BUILD is a release build directory: its CMake cache holds the owner of the
# releases, the packager and the release key, and its stage/ the installed
# files. Everything is reproducible from the commit: times come from
# SOURCE_DATE_EPOCH, and nothing records the build's path or host.

# What the RPM package requires, by soname: the C library its update helper
# is linked against, at the oldest version it runs on, and the libraries
# `update` loads at run time. No tool finds them in the static executable,
# so they come from the build's list (cmake/Libraries.cmake).
rpm_requires() {
  local build=$1 soname minimum
  while read -r soname minimum; do
    case "$soname" in
      libc.so.*) printf '%s(GLIBC_%s)(64bit) ' "$soname" "$minimum" ;;
      *) printf '%s()(64bit) ' "$soname" ;;
    esac
  done <"$build/runtime-libraries.txt"
}

# The version without "v"; a pre-release's "-" becomes "~", which RPM and
# Debian order before the release (v1.0.0-rc.1 is 1.0.0~rc.1).
package_version() {
  local number=${version#v}
  printf '%s\n' "${number//-/\~}"
}

release_rpm() {
  local target=$1 build=$2
  local arch=${target%%-*}
  local work=$build/rpm
  local tree=$work/tree
  local stage=$build/stage/usr
  rm -rf "$work"
  mkdir -p "$tree/usr/bin" "$tree/usr/share/man/man1" "$tree/usr/share/licenses/tovak" \
    "$tree/usr/share/tovak" "$tree/usr/share/bash-completion/completions" \
    "$tree/usr/share/zsh/site-functions" "$tree/usr/share/fish/vendor_completions.d"
  # The files of the .deb, where RPM systems keep them: zsh's completions in
  # site-functions, the licences (tovak's, and the copyright file that
  # names every licence in the executable) under licenses/.
  cp "$stage/bin/tovak" "$tree/usr/bin/tovak"
  gzip -9n <"$stage/share/man/man1/tovak.1" >"$tree/usr/share/man/man1/tovak.1.gz"
  cp "$stage/share/bash-completion/completions/tovak" "$tree/usr/share/bash-completion/completions/"
  cp "$stage/share/zsh/vendor-completions/_tovak" "$tree/usr/share/zsh/site-functions/"
  cp "$stage/share/fish/vendor_completions.d/tovak.fish" "$tree/usr/share/fish/vendor_completions.d/"
  cp "$root/LICENSE" "$tree/usr/share/licenses/tovak/LICENSE"
  local deb=("$build"/deb/*.deb)
  dpkg-deb --fsys-tarfile "${deb[0]}" | tar -xO ./usr/share/doc/tovak/copyright \
    >"$tree/usr/share/licenses/tovak/copyright" || die "cannot take the copyright file from ${deb[0]}"
  # Tells `update` that rpm owns the executable (src/updater/lookup/package_owner.hpp).
  printf 'rpm\n' >"$tree/usr/share/tovak/package-manager"
  chmod -R u=rwX,go=rX "$tree"

  local log=$work/rpmbuild.log
  if ! rpmbuild -bb --nodeps --target "$arch-linux" \
      --define "_topdir $work/top" --define "_rpmdir $work/out" \
      --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
      --define "_tmppath $work/tmp" \
      --define "tovak_tree $tree" \
      --define "tovak_version $(package_version)" \
      --define "tovak_release $version" \
      --define "tovak_commit $commit" \
      --define "tovak_owner $(cache_value "$build" TOVAK_RELEASE_OWNER)" \
      --define "tovak_packager $(cache_value "$build" TOVAK_DEB_MAINTAINER)" \
      --define "tovak_changelog_date $(date -u -d "@$epoch" '+%a %b %d %Y')" \
      --define "tovak_requires $(rpm_requires "$build")" \
      "$root/packaging/rpm/tovak.rpmspec" >"$log" 2>&1; then
    cat "$log" >&2
    die "rpmbuild failed for $target (log: $log)"
  fi
  local rpm
  rpm=tovak-$(package_version)-1.$arch.rpm
  [ -f "$work/out/$rpm" ] || die "rpmbuild made no $rpm (log: $log)"
  cp "$work/out/$rpm" "$made/"
  published+=("$rpm")
}

# The version as pacman takes it: no "-", and "_" for "+".
pacman_version() {
  local number=${version#v}
  number=${number//-/}
  printf '%s\n' "${number//+/_}"
}

release_aur() {
  local build=$1
  local owner pkgver x86 arm
  owner=$(cache_value "$build" TOVAK_RELEASE_OWNER)
  pkgver=$(pacman_version)
  x86=$(sha256sum "$made/tovak-x86_64-unknown-linux-gnu.tar.gz" | cut -d ' ' -f 1)
  arm=$(sha256sum "$made/tovak-aarch64-unknown-linux-gnu.tar.gz" | cut -d ' ' -f 1)
  local url=https://github.com/$owner/tovak/releases/download/$version
  sed -e "s|@MAINTAINER@|$(cache_value "$build" TOVAK_DEB_MAINTAINER)|" -e "s|@PKGVER@|$pkgver|g" \
    -e "s|@OWNER@|$owner|g" -e "s|@RELEASE_URL@|$url|g" \
    -e "s|@SHA256_X86_64@|$x86|" -e "s|@SHA256_AARCH64@|$arm|" \
    "$root/packaging/aur/tovak-bin/PKGBUILD.in" >"$made/PKGBUILD"
  # .SRCINFO is what `makepkg --printsrcinfo` prints for the PKGBUILD above
  # (which the channel's test compares); written here, since makepkg
  # refuses to run as root.
  {
    printf 'pkgbase = tovak-bin\n'
    printf '\tpkgdesc = %s\n' "Keeps a project's .gitignore up to date from built-in templates"
    printf '\tpkgver = %s\n\tpkgrel = 1\n' "$pkgver"
    printf '\turl = https://github.com/%s/tovak\n' "$owner"
    printf '\tarch = %s\n' x86_64 aarch64
    printf '\tlicense = %s\n' MIT CC0-1.0 BSD-3-Clause Unicode-DFS-2016 LGPL-2.1-or-later \
      'GPL-3.0-or-later WITH GCC-exception-3.1'
    printf '\tdepends = %s\n' glibc curl libarchive zlib libsodium
    printf '\toptdepends = %s\n' "ca-certificates: to check the release service for updates"
    printf '\tprovides = tovak\n\tconflicts = tovak\n'
    printf '\toptions = %s\n' '!strip' '!debug'
    printf '\tsource_x86_64 = tovak-%s-x86_64.tar.gz::%s/tovak-x86_64-unknown-linux-gnu.tar.gz\n' "$pkgver" "$url"
    printf '\tsha256sums_x86_64 = %s\n' "$x86"
    printf '\tsource_aarch64 = tovak-%s-aarch64.tar.gz::%s/tovak-aarch64-unknown-linux-gnu.tar.gz\n' "$pkgver" "$url"
    printf '\tsha256sums_aarch64 = %s\n' "$arm"
    printf '\npkgname = tovak-bin\n'
  } >"$made/.SRCINFO"
  published+=(PKGBUILD .SRCINFO)
}

release_install_script() {
  local build=$1
  local owner key
  owner=$(cache_value "$build" TOVAK_RELEASE_OWNER)
  key=$(cache_value "$build" TOVAK_RELEASE_PUBKEY)
  sed -e "s|@TOVAK_VERSION_TEXT@|$version|" -e "s|@TOVAK_PUBLIC_KEY@|$key|" \
    -e "s|@TOVAK_DOWNLOAD_BASE@|https://github.com/$owner/tovak/releases/latest/download|g" \
    "$root/packaging/install.sh.in" >"$made/install.sh"
  chmod 755 "$made/install.sh"
  published+=(install.sh)
}

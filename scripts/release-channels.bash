# The release files of the channels beyond the archives and the Debian
# packages, each made by one function from what scripts/release built. Sourced
# by scripts/release, whose variables they read (root, version, commit, epoch,
# made) and whose list `published` they add their files' names to; a failure
# ends the release through `die` (scripts/lib/common.sh).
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
  while read -r soname minimum _; do
    case "$soname" in
      libc.so.*) printf '%s(GLIBC_%s)(64bit) ' "$soname" "$minimum" ;;
      *) printf '%s()(64bit) ' "$soname" ;;
    esac
  done <"$build/runtime-libraries.txt"
}

# Where the RPM and Arch packages put the files of a release archive (which
# holds the executable at its top and the rest in the install layout, see
# scripts/release), one line each: the mode, the path in the archive, the
# path in the package, in which NAME stands for the package's name.
# Besides these, each package has the marker that tells `update` which
# package manager owns the executable (src/updater/lookup/package_owner.hpp).
package_files=(
  "755 tovak usr/bin/tovak"
  "644 share/man/man1/tovak.1 usr/share/man/man1/tovak.1"
  "644 share/bash-completion/completions/tovak usr/share/bash-completion/completions/tovak"
  "644 share/zsh/vendor-completions/_tovak usr/share/zsh/site-functions/_tovak"
  "644 share/fish/vendor_completions.d/tovak.fish usr/share/fish/vendor_completions.d/tovak.fish"
  "644 LICENSE usr/share/licenses/NAME/LICENSE"
)

# each_package_file COMMAND NAME: runs COMMAND MODE FROM TO for each of
# package_files, with NAME in place of the package's name.
each_package_file() {
  local command=$1 name=$2 line mode from to
  for line in "${package_files[@]}"; do
    read -r mode from to <<<"$line"
    "$command" "$mode" "$from" "${to//NAME/$name}"
  done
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
  rm -rf "$work"
  # The files of the .deb, where RPM systems keep them (package_files),
  # from the release archive's tree; RPM keeps manual pages compressed, and
  # the copyright file that names every licence in the executable goes
  # beside tovak's own licence.
  install_from_archive() {
    install -D -m "$1" "$build/stage/archive/$2" "$tree/$3"
  }
  each_package_file install_from_archive tovak
  gzip -9n "$tree/usr/share/man/man1/tovak.1"
  local deb=("$build"/deb/*.deb)
  dpkg-deb --fsys-tarfile "${deb[0]}" | tar -xO ./usr/share/doc/tovak/copyright \
    >"$tree/usr/share/licenses/tovak/copyright" || die "cannot take the copyright file from ${deb[0]}"
  # Tells `update` that rpm owns the executable.
  mkdir -p "$tree/usr/share/tovak"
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

# srcinfo PKGBUILD: the .SRCINFO of PKGBUILD, as `makepkg --printsrcinfo`
# prints it (which the channel's test compares), written here since makepkg
# refuses to run as root. For a PKGBUILD of one package whose package()
# sets no field of its own, which is sourced: its fields in makepkg's order,
# each value on a line of its own.
srcinfo() (
  local sums=(cksums md5sums sha1sums sha224sums sha256sums sha384sums sha512sums b2sums)
  local fields=(pkgdesc pkgver pkgrel epoch url install changelog arch groups license checkdepends
                makedepends depends optdepends provides conflicts replaces noextract options backup
                source validpgpkeys "${sums[@]}")
  local per_machine=(source provides conflicts depends replaces optdepends makedepends checkdepends
                     "${sums[@]}")
  # Only what the PKGBUILD sets: the caller's variables of those names
  # (the release's epoch, say) go first.
  local name leftover
  unset -v "${fields[@]}"
  for name in "${per_machine[@]}"; do
    mapfile -t leftover < <(compgen -v "${name}_" || true)
    [ ${#leftover[@]} -eq 0 ] || unset -v "${leftover[@]}"
  done
  # shellcheck source=/dev/null
  . "$1"
  field() {
    local -n values=$1
    local value
    for value in "${values[@]}"; do
      printf '\t%s = %s\n' "$1" "$value"
    done
  }
  printf 'pkgbase = %s\n' "$pkgname"
  local machine
  for name in "${fields[@]}"; do
    [ -z "${!name+set}" ] || field "$name"
  done
  for machine in "${arch[@]}"; do
    for name in "${per_machine[@]}"; do
      name=${name}_$machine
      [ -z "${!name+set}" ] || field "$name"
    done
  done
  printf '\npkgname = %s\n' "$pkgname"
)

release_aur() {
  local build=$1
  local owner pkgver x86 arm
  owner=$(cache_value "$build" TOVAK_RELEASE_OWNER)
  pkgver=$(pacman_version)
  x86=$(sha256sum "$made/tovak-x86_64-unknown-linux-gnu.tar.gz" | cut -d ' ' -f 1)
  arm=$(sha256sum "$made/tovak-aarch64-unknown-linux-gnu.tar.gz" | cut -d ' ' -f 1)
  local url=https://github.com/$owner/tovak/releases/download/$version
  # package() installs the archive's files as package_files says.
  local install_lines=
  pkgbuild_install() {
    install_lines+="  install -Dm$1 $2 \"\$pkgdir/$3\""$'\n'
  }
  each_package_file pkgbuild_install '$pkgname'
  local template
  template=$(<"$root/packaging/aur/tovak-bin/PKGBUILD.in")
  template=${template//"  @INSTALL_FILES@"$'\n'/$install_lines}
  printf '%s\n' "$template" | sed -e "s|@MAINTAINER@|$(cache_value "$build" TOVAK_DEB_MAINTAINER)|" \
    -e "s|@PKGVER@|$pkgver|g" -e "s|@OWNER@|$owner|g" -e "s|@RELEASE_URL@|$url|g" \
    -e "s|@SHA256_X86_64@|$x86|" -e "s|@SHA256_AARCH64@|$arm|" >"$made/PKGBUILD"
  srcinfo "$made/PKGBUILD" >"$made/.SRCINFO"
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

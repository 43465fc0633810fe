'use strict';
// The install script of the npm package `tovak`. It downloads nothing: the
// executable came with the platform package that npm chose.
//
// The `tovak` command is a Node launcher (bin/tovak), and Node's start-up
// costs hundreds of times what a tovak command takes. So where it is safe,
// this script puts the platform package's executable itself where the
// launcher was: the command then starts tovak directly. It does so only
//   - under npm, which links a package's commands as symbolic links to the
//     file, so that the link then leads to the executable. pnpm and yarn
//     write shell wrappers that run the file with Node, which an executable
//     in its place would break; there the launcher stays;
//   - when TOVAK_BINARY_PATH is unset: the launcher honours it on each run,
//     the executable would not;
//   - when the platform package is there, where npm put it for this
//     package (lib/native.js says where), names itself as the package for
//     this machine at this package's version, and holds an executable of
//     that machine;
//   - not on Windows, where npm's commands are tovak.cmd and tovak.ps1
//     shims that start Node on the launcher's file: an executable there
//     would break them. The platform package is checked all the same.
// The machine is the one npm installed for: npm's --os and --cpu, when
// given, install another machine's package, and that one is put in place
// (but for Windows, above).
//
// A missing platform package is no failure here: the launcher names the
// causes when the command runs. A platform package that fails a check
// fails the install, since the command could not work.

const fs = require('fs');
const native = require('./lib/native.js');

const launcher = native.launcher;

function main() {
  if (!/^npm\//.test(process.env.npm_config_user_agent || '') || process.env.TOVAK_BINARY_PATH) {
    return 0;
  }
  const platform = process.env.npm_config_os || process.platform;
  const cpu = process.env.npm_config_cpu || process.arch;
  const found = native.locate(platform, cpu);
  if (found.missing) {
    return 0;
  }
  let wrong = found.error || native.checkFormat(found.path, platform, cpu);
  // The machine's own executable can say its version too.
  if (!wrong && platform === process.platform && cpu === process.arch) {
    wrong = native.checkExecutable(found.path);
  }
  if (wrong) {
    process.stderr.write(`${wrong}\n`);
    return 1;
  }
  if (platform !== 'win32') {
    replaceLauncher(found.path);
  }
  return 0;
}

// Puts `executable` in the launcher's place, in one rename, so that the
// command is the launcher or the executable at every moment. A hard link
// saves the space; across file systems, a copy. Any failure leaves the
// launcher, which works as well, only slower.
function replaceLauncher(executable) {
  const temporary = `${launcher}.${process.pid}.tmp`;
  try {
    try {
      fs.linkSync(executable, temporary);
    } catch (e) {
      fs.copyFileSync(executable, temporary);
      fs.chmodSync(temporary, 0o755);
    }
    // A rename onto the same file (a second run) does nothing and leaves
    // the temporary name, which the finally block removes.
    fs.renameSync(temporary, launcher);
  } catch (e) {
    // The launcher stays.
  } finally {
    try {
      fs.unlinkSync(temporary);
    } catch (e) {
      // Already renamed.
    }
  }
}

process.exitCode = main();

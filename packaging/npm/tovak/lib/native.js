'use strict';
// Finds and runs the tovak executable that the npm package `tovak` stands
// for. The executable is native and static: each machine's build comes in a
// package of its own (@tovak/linux-x64, @tovak/linux-arm64,
// @tovak/win32-x64), which `tovak` lists as optional dependencies, so that
// npm installs only the one whose `os` and `cpu` fit the machine. The
// launcher (bin/tovak) and the install script (install.js) share what is
// here.
//
// A platform package is looked for only where the clients put this
// package's own dependencies (see `places`), never by Node's own lookup:
// that goes on into the node_modules of every folder above the project,
// and into NODE_PATH, where anyone who can make such a folder (a
// /tmp/node_modules) would have their program run, or copied over the
// command by the install script.
//
// The platform package must say it is the one looked for, at the version of
// this package, which pins the platform packages to that version; the
// executable prints "tovak v<version>-<commit>" for `tovak version`, and
// must say the same version. A copied node_modules or a stale lockfile can
// break that pin; then it is said instead of running another tovak.

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const version = require('../package.json').version;

const windows = process.platform === 'win32';
// Paths with links resolved (pnpm links this package from its store); on
// Windows by the system, which also gives long names for 8.3 short ones.
const realpath = windows ? fs.realpathSync.native : fs.realpathSync;

// This package's folder.
const packageRoot = realpath(path.join(__dirname, '..'));
const launcher = path.join(packageRoot, 'bin', 'tovak');

// Platform ("linux", "win32") and Node's name of the processor, as npm's
// `os` and `cpu` fields name them, to the package that carries the
// executable.
const packages = {
  'linux x64': '@tovak/linux-x64',
  'linux arm64': '@tovak/linux-arm64',
  'win32 x64': '@tovak/win32-x64',
};
// The ELF machine (e_machine) of each processor's Linux executable, and the
// PE machine of its Windows executable.
const elfMachines = { x64: 62, arm64: 183 };
const peMachines = { x64: 0x8664 };

function packageFor(platform, cpu) {
  return Object.prototype.hasOwnProperty.call(packages, `${platform} ${cpu}`)
    ? packages[`${platform} ${cpu}`] : null;
}

// The executable's path inside its platform package.
function executableInPackage(platform) {
  return platform === 'win32' ? 'bin/tovak.exe' : 'bin/tovak';
}

function missingMessage(pkg, platform, cpu) {
  return `tovak: the package ${pkg}, which holds the tovak executable for ${platform} ${cpu}, is not installed.
It is an optional dependency of tovak, so this happens when:
  - it was installed with --omit=optional (or --no-optional), which leaves it out;
  - the lockfile was made on another system and lists only that system's package;
  - node_modules was copied from another machine.
Install tovak again on this machine with optional dependencies (npm install), or set TOVAK_BINARY_PATH to a tovak executable.`;
}

function mismatch(what, found) {
  return `tovak: ${what} is ${found}, but the tovak package is ${version}; `
    + 'install tovak again, so that both are the same version.';
}

// The folders where the clients put this package's dependency `pkg`,
// nearest first: its own node_modules (npm's nested layout, as in a global
// install), then each node_modules folder that this package's own path
// runs through, from the one that holds it outwards (npm hoists a
// dependency into the nearest one it can; pnpm's store,
// node_modules/.pnpm/tovak@<version>/node_modules/tovak, links the
// dependencies beside the package). All of them lie inside the project or
// the global prefix that holds this package.
function places(pkg) {
  const found = [path.join(packageRoot, 'node_modules', pkg)];
  for (let folder = packageRoot; path.dirname(folder) !== folder; folder = path.dirname(folder)) {
    if (path.basename(path.dirname(folder)) === 'node_modules') {
      found.push(path.join(path.dirname(folder), pkg));
    }
  }
  return found;
}

// The executable for `platform` and `cpu`: { path, pkg }, or { error },
// with `missing` set where there is no platform package for it at all.
function locate(platform, cpu) {
  const pkg = packageFor(platform, cpu);
  if (pkg === null) {
    return {
      error: `tovak: the npm package has no tovak executable for ${platform} ${cpu}, only for Linux on x64 and arm64 `
        + 'and Windows on x64; elsewhere, build tovak from source, or set TOVAK_BINARY_PATH to a tovak executable.',
      missing: true,
    };
  }
  const folder = places(pkg).find((place) => fs.existsSync(path.join(place, 'package.json')));
  if (folder === undefined) {
    return { error: missingMessage(pkg, platform, cpu), missing: true };
  }
  let manifest = null;
  try {
    manifest = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
  } catch (e) {
    // Said below.
  }
  if (manifest === null || typeof manifest !== 'object' || manifest.name !== pkg) {
    return { error: `tovak: ${folder} is not the package ${pkg}; install tovak again.` };
  }
  if (manifest.version !== version) {
    return { error: mismatch(`the package ${pkg}`, manifest.version) };
  }
  return { path: path.join(folder, executableInPackage(platform)), pkg };
}

// The first `length` bytes of `file` from `offset`, fewer where it ends
// sooner, none where it is no regular file.
function readAt(file, offset, length) {
  const bytes = Buffer.alloc(length);
  let read = 0;
  try {
    if (fs.statSync(file).isFile()) {
      const fd = fs.openSync(file, 'r');
      try {
        read = fs.readSync(fd, bytes, 0, length, offset);
      } finally {
        fs.closeSync(fd);
      }
    }
  } catch (e) {
    read = 0;
  }
  return bytes.subarray(0, read);
}

// Whether `file` is an ELF executable for `cpu`: 64-bit, little-endian, of
// its machine.
function isElf(file, cpu) {
  const header = readAt(file, 0, 20);
  return header.length === 20 && header.readUInt32BE(0) === 0x7f454c46
    && header[4] === 2 && header[5] === 1 && [2, 3].includes(header.readUInt16LE(16))
    && header.readUInt16LE(18) === elfMachines[cpu];
}

// Whether `file` is a Windows executable for `cpu`: "MZ", and at the offset
// that names, a PE header of its machine for a 64-bit image (optional
// header "PE32+") that is no DLL.
function isPe(file, cpu) {
  const dos = readAt(file, 0, 64);
  if (dos.length !== 64 || dos.toString('latin1', 0, 2) !== 'MZ') {
    return false;
  }
  const pe = readAt(file, dos.readUInt32LE(60), 26);
  return pe.length === 26 && pe.readUInt32BE(0) === 0x50450000
    && pe.readUInt16LE(4) === peMachines[cpu]
    && (pe.readUInt16LE(22) & 0x2002) === 0x0002 && pe.readUInt16LE(24) === 0x20b;
}

// Null when `file` is an executable for `platform` and `cpu`, or else the
// line that says it is not.
function checkFormat(file, platform, cpu) {
  const fits = platform === 'win32' ? isPe(file, cpu) : isElf(file, cpu);
  return fits ? null
    : `tovak: ${file} is not a tovak executable for ${platform} ${cpu}; install tovak again.`;
}

// Null when the executable at `file` is this package's version, or else
// the line that says what it is.
function checkExecutable(file) {
  const result = childProcess.spawnSync(file, ['version'], { encoding: 'utf8' });
  if (result.error) {
    return `tovak: cannot run ${file}: ${result.error.message}`;
  }
  const printed = (result.stdout || '').trim();
  const match = /^tovak v(.+)-[0-9a-f]+$/.exec(printed);
  if (result.status !== 0 || match === null) {
    return `tovak: ${file} does not say its version, as tovak does: ${JSON.stringify(printed)}`;
  }
  return match[1] === version ? null : mismatch(`the executable ${file}`, match[1]);
}

// Whether `file` names one file whatever the working directory: on
// Windows a drive's letter and its root, or a network share ("\\server"),
// since "\tovak.exe" is on the working directory's drive.
function isFullPath(file) {
  return windows ? /^([A-Za-z]:|[\\/])[\\/]/.test(file) : path.isAbsolute(file);
}

// Null when TOVAK_BINARY_PATH's `file` may be run, or else the line that
// says why not: it must not depend on the working directory or PATH, and
// must not lead back to a launcher, which would start itself without end.
// On Windows it must be a .exe: Windows runs a .cmd or .bat through
// cmd.exe, which reads the arguments its own way, and npm's tovak.cmd
// starts this launcher again.
function checkBinaryPath(file) {
  if (!isFullPath(file)) {
    return `tovak: TOVAK_BINARY_PATH must be an absolute path, not ${JSON.stringify(file)}`;
  }
  if (windows && !/\.exe$/i.test(file)) {
    return `tovak: TOVAK_BINARY_PATH must name a .exe file, not ${JSON.stringify(file)}`;
  }
  let real = null;
  try {
    real = realpath(file);
  } catch (e) {
    return null; // Running it says what is wrong.
  }
  // (Windows' file names do not tell case apart.)
  const same = windows ? real.toLowerCase() === launcher.toLowerCase() : real === launcher;
  return same
    ? `tovak: TOVAK_BINARY_PATH leads to this launcher (${real}), not to a tovak executable`
    : null;
}

// The signals that end a command run from a shell or by a time limit: each
// is passed on to the executable, which then ends (or cleans up) as if it
// had been sent it, and the launcher leaves only after it. On Windows they
// are the console's events (Ctrl+C, Ctrl+Break, the window closed), which
// the console sends to the executable too: there the launcher only waits
// for it, since passing one on would end it at once, before it cleaned up.
const forwardedSignals = windows ? ['SIGINT', 'SIGBREAK', 'SIGHUP'] : ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGQUIT'];

// Runs `file` with `args` and the standard streams of this process; resolves
// to the exit status to leave with: the executable's, or 128 and the number
// of the signal that ended it, as a shell gives.
function runToEnd(file, args) {
  return new Promise((resolve) => {
    const child = childProcess.spawn(file, args, { stdio: 'inherit' });
    const forward = (signal) => {
      if (!windows) {
        child.kill(signal);
      }
    };
    const finish = (status) => {
      forwardedSignals.forEach((signal) => process.removeListener(signal, forward));
      resolve(status);
    };
    forwardedSignals.forEach((signal) => process.on(signal, forward));
    child.on('error', (error) => {
      process.stderr.write(`tovak: cannot run ${file}: ${error.message}\n`);
      finish(1);
    });
    child.on('exit', (status, signal) => {
      finish(signal ? 128 + (os.constants.signals[signal] || 0) : status);
    });
  });
}

// The launcher: runs this machine's executable, or TOVAK_BINARY_PATH's,
// with `args`; resolves to the exit status to leave with.
async function run(args) {
  // Node decodes the arguments as UTF-8 and puts U+FFFD for what is not:
  // the bytes the executable would refuse are gone, so refused here, in
  // the executable's words (an argument that holds U+FFFD itself too: the
  // two look the same from here).
  if (args.some((arg) => arg.includes('\uFFFD'))) {
    process.stderr.write('error: invalid UTF-8 was detected in one or more arguments\n');
    return 2;
  }
  let file = process.env.TOVAK_BINARY_PATH;
  if (file) {
    const wrong = checkBinaryPath(file);
    if (wrong !== null) {
      process.stderr.write(`${wrong}\n`);
      return 1;
    }
  } else {
    const found = locate(process.platform, process.arch);
    if (found.error) {
      process.stderr.write(`${found.error}\n`);
      return 1;
    }
    const wrong = checkExecutable(found.path);
    if (wrong !== null) {
      process.stderr.write(`${wrong}\n`);
      return 1;
    }
    file = found.path;
  }
  return runToEnd(file, args);
}

module.exports = { launcher, locate, checkFormat, checkExecutable, run };

'use strict';
// Finds and runs the tovak executable that the npm package `tovak` stands
// for. The executable is native and static: each machine's build comes in a
// package of its own (@tovak/linux-x64, @tovak/linux-arm64), which `tovak`
// lists as optional dependencies, so that npm installs only the one whose
// `os` and `cpu` fit the machine. The launcher (bin/tovak) and the install
// script (install.js) share what is here.
//
// A platform package is found with require.resolve, from this file: that
// follows every layout the clients make (npm's nested or hoisted
// node_modules, pnpm's symlinked store, a global prefix).
//
// The executable prints "tovak v<version>-<commit>" for `tovak version`;
// it must be the version of this package, which pins the platform packages
// to that version. A copied node_modules or a stale lockfile can break that
// pin; then it is said instead of running another tovak.

const childProcess = require('child_process');
const os = require('os');

const version = require('../package.json').version;

// Platform ("linux") and Node's name of the processor, as npm's `os` and
// `cpu` fields name them, to the package that carries the executable.
const packages = {
  'linux x64': '@tovak/linux-x64',
  'linux arm64': '@tovak/linux-arm64',
};
const executableInPackage = 'bin/tovak';

function packageFor(platform, cpu) {
  return Object.prototype.hasOwnProperty.call(packages, `${platform} ${cpu}`)
    ? packages[`${platform} ${cpu}`] : null;
}

function missingMessage(pkg, platform, cpu) {
  return `tovak: the package ${pkg}, which holds the tovak executable for ${platform} ${cpu}, is not installed.
It is an optional dependency of tovak, so this happens when:
  - it was installed with --omit=optional (or --no-optional), which leaves it out;
  - the lockfile was made on another system and lists only that system's package;
  - node_modules was copied from another machine.
Install tovak again on this machine with optional dependencies (npm install), or set TOVAK_BINARY_PATH to a tovak executable.`;
}

// The executable for `platform` and `cpu`: { path, pkg } or { error }.
function locate(platform, cpu) {
  const pkg = packageFor(platform, cpu);
  if (pkg === null) {
    return {
      error: `tovak: the npm package has no tovak executable for ${platform} ${cpu}, only for Linux on x64 and arm64; `
        + 'elsewhere, build tovak from source, or set TOVAK_BINARY_PATH to a tovak executable.',
    };
  }
  try {
    return { path: require.resolve(`${pkg}/${executableInPackage}`), pkg };
  } catch (e) {
    return { error: missingMessage(pkg, platform, cpu) };
  }
}

// The platform package's own version (from its package.json), or null.
function packageVersion(pkg) {
  try {
    return require(`${pkg}/package.json`).version;
  } catch (e) {
    return null;
  }
}

function mismatch(what, found) {
  return `tovak: ${what} is ${found}, but the tovak package is ${version}; `
    + 'install tovak again, so that both are the same version.';
}

// Null when the executable at `path` is this package's version, or else the
// line that says what it is.
function checkExecutable(path) {
  const result = childProcess.spawnSync(path, ['version'], { encoding: 'utf8' });
  if (result.error) {
    return `tovak: cannot run ${path}: ${result.error.message}`;
  }
  const printed = (result.stdout || '').trim();
  const match = /^tovak v(.+)-[0-9a-f]+$/.exec(printed);
  if (result.status !== 0 || match === null) {
    return `tovak: ${path} does not say its version, as tovak does: ${JSON.stringify(printed)}`;
  }
  return match[1] === version ? null : mismatch(`the executable ${path}`, match[1]);
}

// Runs the executable with `args` and standard streams of its own process;
// returns the exit status to leave with: the executable's, or 128 and the
// number of the signal that ended it, as a shell gives.
function run(args) {
  let path = process.env.TOVAK_BINARY_PATH;
  if (!path) {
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
    path = found.path;
  }
  const result = childProcess.spawnSync(path, args, { stdio: 'inherit' });
  if (result.error) {
    process.stderr.write(`tovak: cannot run ${path}: ${result.error.message}\n`);
    return 1;
  }
  if (result.signal) {
    return 128 + (os.constants.signals[result.signal] || 0);
  }
  return result.status;
}

module.exports = { version, packageFor, locate, packageVersion, checkExecutable, mismatch, run };

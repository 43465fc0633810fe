// SPDX-License-Identifier: MIT
//
// What the update image needs from the GNU C library beyond the oldest
// version it runs on (TOVAK_GLIBC_FLOOR in cmake/Libraries.cmake): the image
// is linked against stand-ins that offer nothing newer (cmake/OldGlibc.cmake),
// so each function here either has no old version at all or has one that
// behaves differently. Only the image links this file; the static executable
// has its own C library.
//
// Written in C: these are the C library's own declarations, which C++ would
// see with exception specifications.
#define _GNU_SOURCE 1

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// --- Start-up -------------------------------------------------------------
// Since 2.34 the start file hands __libc_start_main no initialisation
// function, and the C library runs the program's constructors itself; an
// older one runs only the function it is handed. The link renames the start
// file's call (--wrap=__libc_start_main) to this function, which hands over
// what the start files of old did: _init, then the constructor array (the
// dynamic loader runs the pre-initialisation array itself). A newer C library
// runs the function it is handed instead of its own walk, so constructors
// run once either way.

typedef int main_function(int, char**, char**);
typedef void init_function(int, char**, char**);

extern void _init(void);
extern init_function* const __init_array_start[] __attribute__((visibility("hidden")));
extern init_function* const __init_array_end[] __attribute__((visibility("hidden")));

int __real___libc_start_main(main_function* main, int argc, char** argv, init_function* init,
                             void (*fini)(void), void (*rtld_fini)(void), void* stack_end);

static void run_constructors(int argc, char** argv, char** envp)
{
  _init();
  const size_t count = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) {
    __init_array_start[i](argc, argv, envp);
  }
}

int __wrap___libc_start_main(main_function* main, int argc, char** argv, init_function* init,
                             void (*fini)(void), void (*rtld_fini)(void), void* stack_end)
{
  return __real___libc_start_main(main, argc, argv, init != NULL ? init : run_constructors, fini,
                                  rtld_fini, stack_end);
}

// --- libstdc++ and libgcc_eh ----------------------------------------------

// 2.32: whether the process has one thread. Never claiming so makes
// libstdc++ use atomic operations throughout, which is always right.
char __libc_single_threaded = 0;

// 2.35: the unwinder's way to find the unwind tables of the object that holds
// an address, built on dl_iterate_phdr (2.2.4), which the unwinder used
// before.
struct found_object
{
  uintptr_t address;
  struct dl_find_object* result;
  int found;
};

static int find_in_object(struct dl_phdr_info* info, size_t size, void* data)
{
  (void)size;
  struct found_object* wanted = data;
  uintptr_t start = UINTPTR_MAX;
  uintptr_t end = 0;
  int holds = 0;
  void* eh_frame = NULL;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* header = &info->dlpi_phdr[i];
    const uintptr_t begin = info->dlpi_addr + header->p_vaddr;
    if (header->p_type == PT_LOAD) {
      const uintptr_t finish = begin + header->p_memsz;
      start = begin < start ? begin : start;
      end = finish > end ? finish : end;
      holds = holds || (wanted->address >= begin && wanted->address < finish);
    } else if (header->p_type == PT_GNU_EH_FRAME) {
      eh_frame = (void*)begin;
    }
  }
  if (!holds) {
    return 0;
  }
  memset(wanted->result, 0, sizeof(*wanted->result));
  wanted->result->dlfo_map_start = (void*)start;
  wanted->result->dlfo_map_end = (void*)end;
  wanted->result->dlfo_eh_frame = eh_frame;
  wanted->found = 1;
  return 1;
}

int _dl_find_object(void* address, struct dl_find_object* result)
{
  struct found_object wanted = {(uintptr_t)address, result, 0};
  dl_iterate_phdr(find_in_object, &wanted);
  return wanted.found ? 0 : -1;
}

// --- System calls without an old wrapper -----------------------------------
// The kernel's call where the C library gained its wrapper late; on a kernel
// without the call they fail with ENOSYS, which the callers handle.

// 2.25.
ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
  return syscall(SYS_getrandom, buffer, length, flags);
}

// 2.25: random bytes (at most 256), from the kernel's call or, on a kernel
// without it (before 3.17), from /dev/urandom. std::random_device, which
// libstdc++.a brings along with its strings, uses it.
int getentropy(void* buffer, size_t length)
{
  if (length > 256) {
    errno = EIO;
    return -1;
  }
  char* bytes = buffer;
  size_t done = 0;
  while (done < length) {
    const ssize_t got = getrandom(bytes + done, length - done, 0);
    if (got > 0) {
      done += (size_t)got;
    } else if (got < 0 && errno == ENOSYS) {
      break;
    } else if (got < 0 && errno != EINTR) {
      return -1;
    }
  }
  if (done < length) {
    const int file = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
      return -1;
    }
    while (done < length) {
      const ssize_t got = read(file, bytes + done, length - done);
      if (got > 0) {
        done += (size_t)got;
      } else if (got == 0 || errno != EINTR) {
        close(file);
        errno = EIO;
        return -1;
      }
    }
    close(file);
  }
  return 0;
}

// 2.36: cannot fail, so a system without randomness ends the program.
uint32_t arc4random(void)
{
  uint32_t value;
  if (getentropy(&value, sizeof(value)) != 0) {
    abort();
  }
  return value;
}

// 2.27.
int memfd_create(const char* name, unsigned int flags)
{
  return (int)syscall(SYS_memfd_create, name, flags);
}

// 2.27.
ssize_t copy_file_range(int input, off64_t* input_offset, int output, off64_t* output_offset,
                        size_t length, unsigned int flags)
{
  return syscall(SYS_copy_file_range, input, input_offset, output, output_offset, length, flags);
}

// 2.33: the stat family as functions (before, the headers mapped them to
// __xstat and friends, whose version argument differs between
// architectures). On 64-bit architectures struct stat is the kernel's.
_Static_assert(sizeof(void*) == 8, "struct stat is the kernel's on 64-bit architectures only");
int fstatat(int directory, const char* restrict path, struct stat* restrict status, int flags)
{
  return (int)syscall(SYS_newfstatat, directory, path, status, flags);
}

int stat(const char* restrict path, struct stat* restrict status)
{
  return fstatat(AT_FDCWD, path, status, 0);
}

int lstat(const char* restrict path, struct stat* restrict status)
{
  return fstatat(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

int fstat(int file, struct stat* status)
{
  return (int)syscall(SYS_fstat, file, status);
}

// The 64-bit-offset names are the same functions, as in the C library on
// 64-bit architectures.
_Static_assert(sizeof(struct stat) == sizeof(struct stat64), "struct stat64 is struct stat");
__asm__(".globl fstatat64\n.set fstatat64, fstatat\n"
        ".globl stat64\n.set stat64, stat\n"
        ".globl lstat64\n.set lstat64, lstat\n"
        ".globl fstat64\n.set fstat64, fstat\n");

// Running out of memory ends the run the same way wherever it happens: one
// line on standard error naming what was being done, where that is known,
// and exit status 1, without a core dump and without flushing a partly
// written standard output.
#pragma once

#include <string_view>

namespace plotweave::support {

// Writes "Out of memory", followed by " while reading \"PATH\"" when this
// thread is reading a file (see ReadingScope), and a line feed to standard
// error with write(2), then ends the process with status 1 through _exit.
// Allocates nothing. The program's end of a failed allocation: its main
// installs it (install_out_of_memory_handler); libraries never call it.
[[noreturn]] void out_of_memory() noexcept;

// What a growth path of a library (a realloc'd array, a line buffer) does
// when its allocation fails: what operator new does, so that the program
// decides the end: the new-handler it installed is called (in the commands,
// out_of_memory()), and without one, or when it returns, std::bad_alloc is
// thrown.
[[noreturn]] void allocation_failed();

// Makes out_of_memory() the new-handler, so that operator new anywhere (ours
// and the libraries') ends the run this way instead of throwing, and the end
// of a std::bad_alloc that nothing catches (thrown by a library itself).
// Called first thing by each command's main().
void install_out_of_memory_handler();

// For a program's main that loads stories on several threads: fixes glibc's
// threshold for serving large blocks from mappings of their own, which
// otherwise rises as such blocks are freed and keeps freed images and grown
// arrays in the arena of each thread that freed them (a third less peak
// memory on a large tree, and faster). A setting of the whole process,
// which no library makes.
void fix_allocator_for_threads();

// While it lives, out_of_memory() on this thread names `path` as the file
// being read. Scopes nest; the innermost one is named. `path` must outlive
// the scope. Kept per thread, so that files read on several threads each
// name their own.
class ReadingScope {
 public:
  explicit ReadingScope(std::string_view path) noexcept;
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;
  ~ReadingScope();

 private:
  std::string_view path_;
  const ReadingScope* outer_;
  friend void out_of_memory() noexcept;
};

}  // namespace plotweave::support

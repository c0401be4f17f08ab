// Child program for the process tests. Usage:
//   process_helper <exit code> [<output file> [<env var name>]]
// Writes its arguments, its working folder and the variable's value to the
// output file (one per line), then exits with the code.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  if (argc >= 3) {
    std::FILE* f = std::fopen(argv[2], "w");
    if (!f) return 101;
    for (int i = 0; i < argc; ++i) std::fprintf(f, "arg:%s\n", argv[i]);
    char cwd[4096];
    std::fprintf(f, "cwd:%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    if (argc >= 4) {
      const char* v = std::getenv(argv[3]);
      std::fprintf(f, "env:%s\n", v ? v : "(unset)");
    }
    std::fclose(f);
  }
  std::exit(std::atoi(argv[1]));
}

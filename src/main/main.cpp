// Vesper's entry point. Arguments are ignored.

#include "src/main/program.hpp"

int main() {
  return vesper::run_program();
}

/*
 * Hands the arguments after the program name to run_main.
 */
#include <string>
#include <vector>

#include "main/run_main.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return sorvantel::run_main(args);
}

#include "cli/batch.hpp"

int main(int argc, char** argv) { return gorva::batch::main(std::vector<std::string>(argv + 1, argv + argc)); }

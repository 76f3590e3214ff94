// lvpack: builds installers from the stub and a tree, and lists, tests
// and extracts them (see lvpack_cli.h).
#include "tools/lvpack/lvpack_cli.h"

int main(int argc, char** argv) { return lvpack::Main(argc, argv); }

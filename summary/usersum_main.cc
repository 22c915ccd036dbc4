// usersum: the user time summary, plain edition.
#include "summary/summary.h"

int main(int argc, char** argv) { return summary::runEdition(summary::plainEdition, argc, argv); }

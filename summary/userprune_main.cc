// userprune: the user time summary, pruning edition: users below a typed security level left out.
#include "summary/summary.h"

int main(int argc, char** argv) { return summary::runEdition(summary::pruningEdition, argc, argv); }

// usersum: the user time summary, plain edition.
#include "summary/summary.h"

int main() { return summary::runEdition(summary::plainEdition); }

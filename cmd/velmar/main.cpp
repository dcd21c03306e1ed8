#include "cmd/velmar/startup.h"

int main() { return velmar::app::runMain(); }

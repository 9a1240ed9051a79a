#include "app/run.h"

int main(int argc, char** argv) { tuvimo::app::run(argc, argv); }

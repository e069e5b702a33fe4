// The browser edition's entry point: the page calls main once its screen
// is there; a page passes no arguments.
#include "affinity/program_flow.h"
#include "host/web/life_cycle.h"

int main(int, char**) {
    host::web::start_program(affinity::program_main);
}

// The process entry of veltrane-setup: everything happens in run().
#include "app/lib.hpp"

int main() { veltrane::app::run(); }

// The process entry: the whole start lives in prv::app::run.
#include "app/startup.h"
#include "host/window/window_host.h"

int main(int argc, char** argv) {
    return prv::app::run(argc, argv, [] { return prv::host::window::make_window_host(); });
}

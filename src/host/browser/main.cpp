// pravolin-browser-host: the application without windows (browser_host.h).
#include <memory>

#include "host/browser/browser_host.h"

int main(int argc, char** argv) {
    return prv::app::run(argc, argv, [] { return std::make_shared<prv::host::BrowserHost>(); });
}

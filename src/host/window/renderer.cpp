/*
 * Asks EGL which driver serves Mesa's surfaceless platform and compares its name with the software
 * ones. Each step depends on the one before: client extension, entry points, display, then driver
 * query. A step that fails ends in false, the same answer as for a hardware driver.
 */
#include "host/window/detail/renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

namespace prv::host::window::detail {

namespace {

// Matches whole space-separated names only: looking for "EGL_foo" in "EGL_foo_bar EGL_foo" rejects
// the hit at 0, followed by '_', and accepts the one at 12.
bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    const std::string_view all(list);
    for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
        const bool starts = at == 0 || all[at - 1] == ' ';
        const bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

bool is_software_driver(std::string_view driver_name) {
    return driver_name == "swrast" || driver_name == "kms_swrast";
}

bool renders_in_software() {
    // The web process paints through EGL on Mesa's surfaceless platform, on
    // the first render node that has a driver, else in software.
    if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
        return false;
    }
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    auto driver_name = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
    if (get_platform_display == nullptr || driver_name == nullptr) return false;
    EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return false;
    bool software = false;
    // A non-null entry point does not prove support, so the display's own extension list decides
    // whether the query may be called.
    if (has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
        const char* name = driver_name(display);
        software = name != nullptr && is_software_driver(name);
    }
    eglTerminate(display);
    return software;
}

}  // namespace prv::host::window::detail

#include "stats/private_module.h"

#include "frame/safe_text.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

// The build sets the installed layout (GNUInstallDirs' library directory);
// this is its default.
#ifndef KOVANLETH_PRIVATE_RELATIVE_DIR
#define KOVANLETH_PRIVATE_RELATIVE_DIR "../lib/kovanleth"
#endif

std::string privateModulePath(const std::string& executablePath, const char* moduleName) {
    const std::size_t slash = executablePath.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : executablePath.substr(0, slash);
    return directory + "/" KOVANLETH_PRIVATE_RELATIVE_DIR "/" + moduleName;
}

bool ownExecutablePath(std::string& path) {
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return false;
    path.assign(exe, static_cast<std::size_t>(length));
    return true;
}

OpenedModule openPrivateModule(const std::string& path, const char* entrySymbol, std::string& error) {
    OpenedModule module;
    // The path comes from the file system, which may name it anything.
    const std::string shown = safeText(path);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror names the path itself ("PATH: cannot open shared object file: ...").
        const char* reason = dlerror();
        error = reason ? safeText(reason) : "cannot open " + shown;
        return module;
    }
    void* symbol = dlsym(handle, entrySymbol);
    if (!symbol) {
        error = shown + " lacks " + entrySymbol;
        dlclose(handle);
        return module;
    }
    module.handle = handle;
    module.entry = symbol;
    return module;
}

std::string fromAnotherBuild(const std::string& path) { return safeText(path) + " is from another build of kovanleth"; }

bool privateModuleBesideExecutable(const char* moduleName, std::string& path, std::string& reason) {
    std::string executable;
    if (!ownExecutablePath(executable)) {
        reason = "the program's own path is unknown";
        return false;
    }
    path = privateModulePath(executable, moduleName);
    return true;
}

void closePrivateModule(OpenedModule& module) {
    if (module.handle) dlclose(module.handle);
    module = OpenedModule();
}

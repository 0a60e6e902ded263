#include "ResourceBundle.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quorvel::ResourceBundle {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> executableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::nullopt;
    return exe.parent_path();
}

fs::path bundleIn(const fs::path& folder) {
    return folder / (std::string(bundleName) + ".bundle");
}

} // namespace

std::vector<fs::path> candidates() {
    if (const char* override = std::getenv(overrideVariable); override && *override)
        return {fs::path(override)};
    std::vector<fs::path> out;
    if (auto exe = executableFolder()) out.push_back(*exe);
#ifdef QV_ENGINE_BUILD_RESOURCES
    out.emplace_back(QV_ENGINE_BUILD_RESOURCES);
#endif
#ifdef QV_ENGINE_INSTALL_RESOURCES
    out.emplace_back(QV_ENGINE_INSTALL_RESOURCES);
#endif
    return out;
}

std::optional<fs::path> locate(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code error;
        const fs::path bundle = bundleIn(folder);
        if (fs::is_directory(bundle, error)) return bundle;
    }
    return std::nullopt;
}

const fs::path& module() {
    static const fs::path bundle = [] {
        auto found = locate(candidates());
        if (!found) {
            std::fprintf(stderr, "Fatal error: unable to find bundle named %s\n", bundleName);
            std::fflush(stderr);
            std::abort();
        }
        return *found;
    }();
    return bundle;
}

std::optional<fs::path> resource(const std::string& name, const std::string& extension) {
    const fs::path file = module() / (name + "." + extension);
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file;
}

} // namespace quorvel::ResourceBundle

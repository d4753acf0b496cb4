// Fuzz target: any registry file must parse without a crash or a hang, and
// every key named in it must answer its queries.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sys/sys.h"

// Feeds each input through a temporary file named by TLX_REGISTRY, then queries the keys its own
// scan of '[' lines finds, ignoring the answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        char name[] = "/tmp/tlx_registry_fuzz_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    // The unnamed stream closes at the end of this statement, so the text is on file before the
    // parser opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    SYSENV_set("TLX_REGISTRY", path);
    SYSREG_reload();
    // Loading is lazy; this call makes even an input without keys get parsed.
    SYSREG_problems();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 2 || line[0] != '[') continue;
        // For "[abc]" the ']' is at 4, so 3 characters, "abc", are taken.
        std::string key = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
        SYSREG_key_exists(key);
        SYSREG_subkeys(key);
        for (const std::string& name : SYSREG_value_names(key)) {
            std::string value;
            uint32_t number = 0;
            SYSREG_get_string(key, name, value);
            SYSREG_get_dword(key, name, number);
            SYSREG_value_type(key, name);
        }
    }
    return 0;
}

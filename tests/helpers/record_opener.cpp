// Stands in for the program that opens web addresses. Writes every argument it was given, argv[0] included,
// each followed by a NUL byte, to the file named by TILT_RECORD_FILE, so a test can see exactly how the
// arguments were split. Exits with the status in TILT_RECORD_EXIT (default 0), so a test can also play a
// failing opener.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* path = std::getenv("TILT_RECORD_FILE");
    if (!path || !*path) {
        std::fprintf(stderr, "record_opener: set TILT_RECORD_FILE to the file that receives the arguments\n");
        return 2;
    }
    // Written beside the target and renamed, so a reader never sees half a record.
    const std::string partial = std::string(path) + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) {
        std::perror(partial.c_str());
        return 2;
    }
    for (int i = 0; i < argc; ++i) {
        std::fputs(argv[i], out);
        std::fputc('\0', out);
    }
    if (std::fclose(out) != 0 || std::rename(partial.c_str(), path) != 0) {
        std::perror(path);
        return 2;
    }
    const char* status = std::getenv("TILT_RECORD_EXIT");
    return status ? std::atoi(status) : 0;
}

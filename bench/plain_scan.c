/* The benchmark's floor for callscan: a plain C program that reads CALLERS
   once, finds the marker in each 64-byte record and writes the same
   CALR-TOS records in one write, with nothing else: no dialogue, no key
   poll, no checks.
       plain_scan CALLERS CALR-TOS */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    int in = open(argv[1], O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0)
        return 1;
    size_t size = (size_t)info.st_size;
    char* log = malloc(size + 64);
    char* out = malloc(size + 128);
    if (log == NULL || out == NULL || read(in, log, size) != (ssize_t)size)
        return 1;
    memset(log + size, 0, 64);
    size_t records = (size + 32) / 64, written = 0;
    const char* carried = log;
    for (size_t r = 1; r < records; ++r) {
        const char* line = log + r * 64;
        const char* marker = memmem(line, 64, " on at", 6);
        if (marker != NULL) {
            size_t k = (size_t)(marker - line);
            if (!(k == 5 && memcmp(line, "SYSOP", 5) == 0) && k <= 33) {
                char* rec = out + written;
                memcpy(rec, line, k);
                memset(rec + k, ' ', 33 - k);
                memcpy(rec + 33, line + k + 7, 8);
                memcpy(rec + 41, "  ", 2);
                memcpy(rec + 43, line + k + 17, 8);
                memcpy(rec + 51, "  ", 2);
                memcpy(rec + 53, carried + 55, 9);
                rec[62] = '\r';
                rec[63] = '\n';
                written += 64;
            }
        }
        carried = line;
    }
    if (written % 128 != 0) {
        memset(out + written, 0, 64);
        written += 64;
    }
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && write(fd, out, written) == (ssize_t)written ? 0 : 1;
}

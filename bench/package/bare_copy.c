/* The baseline: copy every entry of a zip archive into a new one through zip_source_zip,
 * which moves the compressed data as it is. Prints the seconds taken. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zip.h>

/* The clock starts at an arbitrary point, so only the difference of two calls means anything.
   Changes to the system time don't disturb it. */
static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s input.zip output.zip\n", argv[0]);
        return 2;
    }
    double start = now();
    int err = 0;
    zip_t* in = zip_open(argv[1], ZIP_RDONLY, &err);
    if (!in) {
        fprintf(stderr, "cannot open %s (%d)\n", argv[1], err);
        return 1;
    }
    zip_t* out = zip_open(argv[2], ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!out) {
        fprintf(stderr, "cannot create %s (%d)\n", argv[2], err);
        zip_discard(in);
        return 1;
    }
    zip_int64_t n = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        /* Start 0 and length -1 take the entire entry. Once zip_file_add succeeds, the archive
           owns src; after a failure it must be freed here. ZIP_FL_ENC_RAW passes the name's bytes
           on unconverted. */
        zip_source_t* src = zip_source_zip(out, in, (zip_uint64_t)i, 0, 0, -1);
        if (!src || zip_file_add(out, zip_get_name(in, (zip_uint64_t)i, ZIP_FL_ENC_RAW), src, 0) < 0) {
            fprintf(stderr, "cannot copy entry %lld: %s\n", (long long)i, zip_strerror(out));
            zip_source_free(src);
            zip_discard(out);
            zip_discard(in);
            return 1;
        }
    }
    /* The entries are read and written only in this call, so in must stay open until it returns
       and the time must be taken after it. If it fails, out still exists and has to be discarded. */
    if (zip_close(out) != 0) {
        fprintf(stderr, "cannot write %s: %s\n", argv[2], zip_strerror(out));
        zip_discard(out);
        zip_discard(in);
        return 1;
    }
    zip_discard(in);
    printf("%.6f\n", now() - start);
    return 0;
}

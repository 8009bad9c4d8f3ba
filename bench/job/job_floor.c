/* The floor of a whole job that turns pages: inflate each page from the package (libzip),
 * parse it with a bare libxml2 SAX2 push parser whose handlers do nothing, and deflate the
 * bytes again at the fastest level into a file: zlib's level 1 (what gzip -1 does), or with
 * "isal" ISA-L's level 1 (what the package writer uses). One thread, no markup written, no
 * ticket read, no archive written: what any rewrite of the pages must do at least. PART names
 * one part (without its leading slash); "*SUFFIX" every entry whose name ends with SUFFIX
 * ("*.fpage": every page), one parser and one deflate stream reset for each.
 * Usage: job_floor PACKAGE PART OUT [zlib|isal] */
#include <libxml/parser.h>
#include <stdio.h>
#include <string.h>
#include <zip.h>
#include <zlib.h>
#include <isa-l/igzip_lib.h>

static void start(void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u, int nn, const xmlChar** ns, int na,
                  int nd, const xmlChar** a) {
  (void)c, (void)l, (void)p, (void)u, (void)nn, (void)ns, (void)na, (void)nd, (void)a;
}
static void end(void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u) { (void)c, (void)l, (void)p, (void)u; }
static void chars(void* c, const xmlChar* s, int n) { (void)c, (void)s, (void)n; }

// One deflate stream of either library, reset for every part.
typedef struct {
  int isal;
  z_stream z;
  struct isal_zstream is;
  unsigned char level_buffer[ISAL_DEF_LVL1_DEFAULT];
} Deflate;

static unsigned char deflated[64 * 1024];

static void deflate_reset(Deflate* d) {
  if (!d->isal) {
    deflateReset(&d->z);
    return;
  }
  isal_deflate_init(&d->is);
  d->is.level = 1;
  d->is.level_buf = d->level_buffer;
  d->is.level_buf_size = sizeof d->level_buffer;
}

// Deflates n bytes (finish: the part's last) and writes what comes out.
static int deflate_out(Deflate* d, const void* data, size_t n, int finish, FILE* out) {
  for (;;) {
    size_t produced;
    int done;
    if (d->isal) {
      d->is.next_in = (unsigned char*)data;
      d->is.avail_in = (unsigned)n;
      d->is.end_of_stream = finish;
      d->is.next_out = deflated;
      d->is.avail_out = sizeof deflated;
      if (isal_deflate(&d->is) != COMP_OK) return -1;
      produced = sizeof deflated - d->is.avail_out;
      done = finish ? d->is.internal_state.state == ZSTATE_END : d->is.avail_in == 0;
      n = d->is.avail_in;
      data = d->is.next_in;
    } else {
      d->z.next_in = (unsigned char*)data;
      d->z.avail_in = (unsigned)n;
      d->z.next_out = deflated;
      d->z.avail_out = sizeof deflated;
      int rc = deflate(&d->z, finish ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) return -1;
      produced = sizeof deflated - d->z.avail_out;
      done = finish ? rc == Z_STREAM_END : d->z.avail_in == 0 && d->z.avail_out > 0;
      n = d->z.avail_in;
      data = d->z.next_in;
    }
    if (produced && fwrite(deflated, 1, produced, out) != produced) return -1;
    if (done) return 0;
  }
}

static int floor_of_part(zip_t* archive, zip_uint64_t index, xmlParserCtxtPtr ctxt, Deflate* d, FILE* out) {
  static char chunk[64 * 1024];
  zip_file_t* part = zip_fopen_index(archive, index, 0);
  if (!part) return -1;
  deflate_reset(d);
  // The first bytes go with the reset: the parser detects the encoding from them.
  zip_int64_t got = zip_fread(part, chunk, sizeof chunk);
  int rc = got < 0 ? -1 : xmlCtxtResetPush(ctxt, chunk, (int)got, NULL, NULL);
  if (rc == 0) xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
  while (rc == 0 && got > 0) {
    if (deflate_out(d, chunk, (size_t)got, 0, out) != 0) rc = -1;
    if (rc == 0 && (got = zip_fread(part, chunk, sizeof chunk)) > 0) rc = xmlParseChunk(ctxt, chunk, (int)got, 0);
  }
  if (rc == 0) rc = xmlParseChunk(ctxt, NULL, 0, 1);
  if (deflate_out(d, NULL, 0, 1, out) != 0) rc = -1;
  zip_fclose(part);
  if (rc == 0 && !ctxt->wellFormed) {
    fprintf(stderr, "job_floor: %s is not well-formed\n", zip_get_name(archive, index, 0));
    rc = -1;
  }
  return rc;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && strcmp(argv[4], "zlib") != 0 && strcmp(argv[4], "isal") != 0)) {
    fprintf(stderr, "usage: %s PACKAGE PART|*SUFFIX OUT [zlib|isal]\n", argv[0]);
    return 2;
  }
  static Deflate d;
  d.isal = argc == 5 && strcmp(argv[4], "isal") == 0;
  int err = 0;
  zip_t* archive = zip_open(argv[1], ZIP_RDONLY, &err);
  if (!archive) return 1;
  FILE* out = fopen(argv[3], "wb");
  if (!out) return 1;
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = start;
  sax.endElementNs = end;
  sax.characters = chars;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, NULL, NULL, 0, NULL);
  if (!ctxt || deflateInit2(&d.z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  int rc = 0, parts = 0;
  if (argv[2][0] == '*') {
    const char* suffix = argv[2] + 1;
    const size_t n = strlen(suffix);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; rc == 0 && i < entries; ++i) {
      const char* name = zip_get_name(archive, (zip_uint64_t)i, 0);
      const size_t len = name ? strlen(name) : 0;
      if (len < n || strcmp(name + len - n, suffix) != 0) continue;
      rc = floor_of_part(archive, (zip_uint64_t)i, ctxt, &d, out);
      ++parts;
    }
  } else {
    zip_int64_t index = zip_name_locate(archive, argv[2], 0);
    rc = index < 0 ? -1 : floor_of_part(archive, (zip_uint64_t)index, ctxt, &d, out);
    ++parts;
  }
  if (rc == 0 && parts == 0) {
    fprintf(stderr, "job_floor: no part matches %s\n", argv[2]);
    rc = -1;
  }
  deflateEnd(&d.z);
  xmlFreeParserCtxt(ctxt);
  zip_discard(archive);
  if (fclose(out) != 0) return 1;
  return rc == 0 ? 0 : 1;
}

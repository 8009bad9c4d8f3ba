/* The floor of a whole job that turns pages: inflate each page from the package (libzip),
 * parse it with a bare libxml2 SAX2 push parser whose handlers do nothing, and deflate the
 * bytes again at the fastest level (zlib level 1, what gzip -1 does) into a file. One thread,
 * no markup written, no ticket read, no archive written: what any rewrite of the pages must do
 * at least. PART names one part (without its leading slash); "*SUFFIX" every entry whose name
 * ends with SUFFIX ("*.fpage": every page), one parser and one deflate stream reset for each.
 * Usage: job_floor PACKAGE PART OUT */
#include <libxml/parser.h>
#include <stdio.h>
#include <string.h>
#include <zip.h>
#include <zlib.h>

static void start(void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u, int nn, const xmlChar** ns, int na,
                  int nd, const xmlChar** a) {
  (void)c, (void)l, (void)p, (void)u, (void)nn, (void)ns, (void)na, (void)nd, (void)a;
}
static void end(void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u) { (void)c, (void)l, (void)p, (void)u; }
static void chars(void* c, const xmlChar* s, int n) { (void)c, (void)s, (void)n; }

static int deflate_out(z_stream* z, FILE* out, int flush) {
  static unsigned char buffer[64 * 1024];
  do {
    z->next_out = buffer;
    z->avail_out = sizeof buffer;
    if (deflate(z, flush) == Z_STREAM_ERROR) return -1;
    size_t n = sizeof buffer - z->avail_out;
    if (n && fwrite(buffer, 1, n, out) != n) return -1;
  } while (z->avail_out == 0);
  return 0;
}

static int floor_of_part(zip_t* archive, zip_uint64_t index, xmlParserCtxtPtr ctxt, z_stream* z, FILE* out) {
  static char chunk[64 * 1024];
  zip_file_t* part = zip_fopen_index(archive, index, 0);
  if (!part) return -1;
  deflateReset(z);
  // The first bytes go with the reset: the parser detects the encoding from them.
  zip_int64_t got = zip_fread(part, chunk, sizeof chunk);
  int rc = got < 0 ? -1 : xmlCtxtResetPush(ctxt, chunk, (int)got, NULL, NULL);
  if (rc == 0) xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
  while (rc == 0 && got > 0) {
    z->next_in = (unsigned char*)chunk;
    z->avail_in = (unsigned)got;
    if (deflate_out(z, out, Z_NO_FLUSH) != 0) rc = -1;
    if (rc == 0 && (got = zip_fread(part, chunk, sizeof chunk)) > 0) rc = xmlParseChunk(ctxt, chunk, (int)got, 0);
  }
  if (rc == 0) rc = xmlParseChunk(ctxt, NULL, 0, 1);
  if (deflate_out(z, out, Z_FINISH) != 0) rc = -1;
  zip_fclose(part);
  if (rc == 0 && !ctxt->wellFormed) {
    fprintf(stderr, "job_floor: %s is not well-formed\n", zip_get_name(archive, index, 0));
    rc = -1;
  }
  return rc;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s PACKAGE PART|*SUFFIX OUT\n", argv[0]);
    return 2;
  }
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
  z_stream z;
  memset(&z, 0, sizeof z);
  if (!ctxt || deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  int rc = 0, parts = 0;
  if (argv[2][0] == '*') {
    const char* suffix = argv[2] + 1;
    const size_t n = strlen(suffix);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; rc == 0 && i < entries; ++i) {
      const char* name = zip_get_name(archive, (zip_uint64_t)i, 0);
      const size_t len = name ? strlen(name) : 0;
      if (len < n || strcmp(name + len - n, suffix) != 0) continue;
      rc = floor_of_part(archive, (zip_uint64_t)i, ctxt, &z, out);
      ++parts;
    }
  } else {
    zip_int64_t index = zip_name_locate(archive, argv[2], 0);
    rc = index < 0 ? -1 : floor_of_part(archive, (zip_uint64_t)index, ctxt, &z, out);
    ++parts;
  }
  if (rc == 0 && parts == 0) {
    fprintf(stderr, "job_floor: no part matches %s\n", argv[2]);
    rc = -1;
  }
  deflateEnd(&z);
  xmlFreeParserCtxt(ctxt);
  zip_discard(archive);
  if (fclose(out) != 0) return 1;
  return rc == 0 ? 0 : 1;
}

/* The floor of a whole job that turns one page: inflate the page from the package (libzip),
 * parse it with a bare libxml2 SAX2 push parser whose handlers do nothing, and deflate the
 * bytes again at the fastest level (zlib level 1, what gzip -1 does) into a file. One thread,
 * no markup written: what any rewrite of the page must do at least.
 * Usage: job_floor PACKAGE PART OUT   (PART without its leading slash) */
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

int main(int argc, char** argv) {
  static char chunk[64 * 1024];
  if (argc != 4) {
    fprintf(stderr, "usage: %s PACKAGE PART OUT\n", argv[0]);
    return 2;
  }
  int err = 0;
  zip_t* archive = zip_open(argv[1], ZIP_RDONLY, &err);
  if (!archive) return 1;
  zip_file_t* part = zip_fopen(archive, argv[2], 0);
  FILE* out = fopen(argv[3], "wb");
  if (!part || !out) return 1;
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = start;
  sax.endElementNs = end;
  sax.characters = chars;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, NULL, NULL, 0, NULL);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  zip_int64_t got;
  int rc = 0;
  while (rc == 0 && (got = zip_fread(part, chunk, sizeof chunk)) > 0) {
    rc = xmlParseChunk(ctxt, chunk, (int)got, 0);
    z.next_in = (unsigned char*)chunk;
    z.avail_in = (unsigned)got;
    if (deflate_out(&z, out, Z_NO_FLUSH) != 0) rc = -1;
  }
  if (rc == 0) rc = xmlParseChunk(ctxt, NULL, 0, 1);
  if (deflate_out(&z, out, Z_FINISH) != 0) rc = -1;
  const int ok = rc == 0 && ctxt->wellFormed;
  deflateEnd(&z);
  xmlFreeParserCtxt(ctxt);
  zip_fclose(part);
  zip_discard(archive);
  if (fclose(out) != 0) return 1;
  if (!ok) fprintf(stderr, "job_floor: the page is not well-formed\n");
  return ok ? 0 : 1;
}

/* Bare libxml2 SAX2 push parse of a file, handlers that do nothing: the baseline of the SAX
 * reader benchmark. Same options and chunk size as the reader.
 * Usage: sax_bench_bare <file> [--rss]  (prints the peak RSS in KiB with --rss) */
#include <fcntl.h>
#include <libxml/parser.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static void start(void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u, int nn, const xmlChar** ns, int na,
                  int nd, const xmlChar** a) {
  (void)c, (void)l, (void)p, (void)u, (void)nn, (void)ns, (void)na, (void)nd, (void)a;
}
static void end(void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u) { (void)c, (void)l, (void)p, (void)u; }
static void chars(void* c, const xmlChar* s, int n) { (void)c, (void)s, (void)n; }
static void quiet(void* c, xmlErrorPtr e) { (void)c, (void)e; }

int main(int argc, char** argv) {
  static char buffer[64 * 1024];
  if (argc < 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = start;
  sax.endElementNs = end;
  sax.characters = chars;
  sax.serror = quiet;
  ssize_t got = read(fd, buffer, 4);
  if (got < 0) return 1;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, NULL, buffer, (int)got, NULL);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  while ((got = read(fd, buffer, sizeof buffer)) > 0) xmlParseChunk(ctxt, buffer, (int)got, 0);
  xmlParseChunk(ctxt, NULL, 0, 1);
  const int ok = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  close(fd);
  if (argc > 2 && strcmp(argv[2], "--rss") == 0) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%ld\n", usage.ru_maxrss);
  }
  return ok ? 0 : 1;
}

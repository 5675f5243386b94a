/* The floor of recording, for the recording bench: the least a program can do
 * to read every camera's multipart picture stream and write five-second
 * files of the recording format. One thread, one epoll; every camera's
 * bytes are read straight into that camera's buffer of the span, as much as
 * the socket holds per call, and parsed in place; at each span's end one
 * file is written past the page cache, as the recorder writes its files:
 * header, index and pictures are copied once into a reused aligned buffer
 * that goes out with O_DIRECT in whole blocks (a fresh page-cache page for
 * every byte, allocated and cleared, cost a floor more than that copy). A
 * picture is otherwise never copied; only the part of one that straddles a
 * span's end moves to the next buffer.
 *
 *   tuvo_rec_floor FOLDER PORT:PATH [PORT:PATH ...]
 *
 * The floor of the recording pair (a device service and a recorder, a socket
 * between them) is two of its processes:
 *
 *   tuvo_rec_floor --receive FOLDER PORT
 *   tuvo_rec_floor --forward PORT PORT:PATH [PORT:PATH ...]
 *
 * The forwarder reads every camera's stream as above and sends each picture,
 * as soon as its last byte is read, with an eight-byte head (camera, size)
 * and one gathered write over one loopback connection to the receiver. The
 * receiver reads that connection straight into the span's buffer, as much
 * as the socket holds per call, and writes the same five-second files.
 *
 * The design's floor is the same pair with the threads our two programs keep
 * instead of one epoll loop each:
 *
 *   tuvo_rec_floor --receive --threads FOLDER PORT
 *   tuvo_rec_floor --forward --threads PORT PORT:PATH [PORT:PATH ...]
 *
 * The forwarder runs one thread per camera, as a device service runs one
 * worker per unit: it waits for its camera's socket, reads, and sends each
 * whole picture itself over a connection of its own to the receiver (one
 * subscriber's connection a camera). The receiver runs one event thread per
 * accepted connection, as a TCP transport does: it waits for its socket,
 * reads straight into that connection's span buffer and finds the pictures
 * there under the connection's lock; one writer thread wakes at each span's
 * end, takes every connection's pictures and writes the same file. Same
 * heads, same bytes, same files: only the threads differ.
 *
 * Runs until killed. Pictures are stamped when their last byte is read. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { kSpanMs = 5000, kHeaderBytes = 4096, kReadRoom = 256 * 1024, kAlign = 4096, kStageBytes = 1 << 20 };

struct picture {
  size_t offset, size;
  int64_t time;
};

struct camera {
  int fd;
  char node[32];
  unsigned char *buf; /* the span's bytes from the start of the first part */
  size_t len, cap, parsed;
  int in_body; /* 0: HTTP head not yet over */
  size_t body_left;
  size_t body_offset;
  struct picture *pics;
  size_t npics, picap;
  int ended; /* its stream closed */
  unsigned char *spare; /* the span buffer before last, to be used again */
  size_t spare_cap;
};

static int64_t now_lst_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000 - (int64_t)timezone * 1000;
}

static void time_text(int64_t ms, char out[18]) {
  time_t s = (time_t)(ms / 1000);
  struct tm t;
  gmtime_r(&s, &t);
  strftime(out, 15, "%Y%m%d%H%M%S", &t);
  unsigned milli = (unsigned)(ms % 1000);
  out[14] = (char)('0' + milli / 100);
  out[15] = (char)('0' + milli / 10 % 10);
  out[16] = (char)('0' + milli % 10);
  out[17] = '\0';
}

static void reserve(struct camera *c, size_t room) {
  if (c->cap - c->len >= room) return;
  while (c->cap - c->len < room) c->cap = c->cap ? c->cap * 2 : 4 * room;
  c->buf = realloc(c->buf, c->cap);
  if (!c->buf) abort();
}

static void add_picture(struct camera *c, struct picture p) {
  if (c->npics == c->picap) {
    c->picap = c->picap ? c->picap * 2 : 256;
    c->pics = realloc(c->pics, c->picap * sizeof *c->pics);
    if (!c->pics) abort();
  }
  c->pics[c->npics++] = p;
}

/* Finds the pictures the new bytes completed. */
static void parse(struct camera *c, int64_t now) {
  for (;;) {
    if (c->body_left > 0) {
      size_t have = c->len - c->parsed;
      size_t take = have < c->body_left ? have : c->body_left;
      c->parsed += take;
      c->body_left -= take;
      if (c->body_left > 0) return;
      add_picture(c, (struct picture){c->body_offset, c->parsed - c->body_offset, now});
      continue;
    }
    unsigned char *from = c->buf + c->parsed;
    unsigned char *end = memmem(from, c->len - c->parsed, "\r\n\r\n", 4);
    if (!end) return;
    if (!c->in_body) { /* the HTTP response head */
      c->in_body = 1;
      c->parsed = (size_t)(end + 4 - c->buf);
      continue;
    }
    unsigned char *length = memmem(from, (size_t)(end - from), "Content-Length: ", 16);
    c->parsed = (size_t)(end + 4 - c->buf);
    if (!length) continue;
    c->body_left = strtoul((const char *)length + 16, NULL, 10);
    c->body_offset = c->parsed;
  }
}

static int write_all(int fd, struct iovec *v, int n) {
  while (n > 0) {
    int count = n < IOV_MAX ? n : IOV_MAX;
    ssize_t w = writev(fd, v, count);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    while (w > 0) {
      size_t step = (size_t)w < v->iov_len ? (size_t)w : v->iov_len;
      v->iov_base = (char *)v->iov_base + step;
      v->iov_len -= step;
      w -= (ssize_t)step;
      if (v->iov_len == 0) { ++v; --n; }
    }
  }
  return 0;
}

static int pwrite_all(int fd, const unsigned char *p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
    at += w;
  }
  return 0;
}

/* Writes the gathered bytes into a new file through one aligned staging
 * buffer with O_DIRECT, the last partial block through the page cache; a
 * file system that refuses direct writes gets the gathered writes. */
static int write_direct(int fd, struct iovec *v, int n) {
  static unsigned char *stage; /* one writer a process */
  if (!stage && posix_memalign((void **)&stage, kAlign, kStageBytes) != 0) abort();
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return write_all(fd, v, n);
  off_t at = 0;
  size_t used = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char *p = v[i].iov_base;
    size_t left = v[i].iov_len;
    while (left > 0) {
      size_t take = left < kStageBytes - used ? left : kStageBytes - used;
      memcpy(stage + used, p, take);
      used += take;
      p += take;
      left -= take;
      if (used == kStageBytes) {
        if (pwrite_all(fd, stage, used, at) != 0) return -1;
        at += (off_t)used;
        used = 0;
      }
    }
  }
  size_t whole = used / kAlign * kAlign;
  if (whole > 0 && pwrite_all(fd, stage, whole, at) != 0) return -1;
  if (used == whole) return 0;
  if (fcntl(fd, F_SETFL, flags) != 0) return -1;
  return pwrite_all(fd, stage + whole, used - whole, at + (off_t)whole);
}

static void write_span(const char *folder, int64_t start, struct camera *cams, int n) {
  size_t count = 0;
  for (int i = 0; i < n; ++i) count += cams[i].npics;
  if (count == 0) return;
  char *index = malloc(count * 80 + 1);
  struct iovec *v = malloc((count + 1) * sizeof *v);
  if (!index || !v) abort();
  size_t ilen = 0, offset = 0;
  int64_t first = INT64_MAX, last = INT64_MIN;
  int nv = 1;
  char text[18];
  for (int i = 0; i < n; ++i) {
    for (size_t k = 0; k < cams[i].npics; ++k) {
      struct picture *p = &cams[i].pics[k];
      time_text(p->time, text);
      ilen += (size_t)sprintf(index + ilen, "%s,%s,%zu,%zu ", cams[i].node, text, p->size, offset);
      offset += p->size;
      if (p->time < first) first = p->time;
      if (p->time > last) last = p->time;
      v[nv++] = (struct iovec){cams[i].buf + p->offset, p->size};
    }
  }
  char path[PATH_MAX], name[18], a[18], b[18];
  time_text(start, name);
  snprintf(path, sizeof path, "%s/%.8s", folder, name);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/%.8s/%.2s", folder, name, name + 8);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/%.8s/%.2s/%s.ssa", folder, name, name + 8, name);
  time_text(first, a);
  time_text(last, b);
  char *head = calloc(1, kHeaderBytes + ilen);
  if (!head) abort();
  snprintf(head, kHeaderBytes, "version1.0,%zu,%zu,%s,%s,#version,dataNum,dataStartAddress,firstDataTime,lastDataTime#",
           count, kHeaderBytes + ilen, a, b);
  memcpy(head + kHeaderBytes, index, ilen);
  v[0] = (struct iovec){head, kHeaderBytes + ilen};
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write_direct(fd, v, nv) != 0) fprintf(stderr, "rec_floor: %s: %s\n", path, strerror(errno));
  if (fd >= 0) close(fd);
  free(head);
  free(index);
  free(v);
}

/* A buffer for the next span: the one of the span before last when it is
 * large enough. A fresh buffer each span would have the kernel fault in and
 * clear every page of it again, which no recorder that keeps its buffers
 * pays; it cost a floor receiver more than half its time. */
static unsigned char *span_buffer(struct camera *c) {
  unsigned char *b = c->spare;
  c->spare = NULL;
  if (b && c->spare_cap >= c->cap) {
    c->cap = c->spare_cap;
    return b;
  }
  free(b);
  b = malloc(c->cap ? c->cap : 1);
  if (!b) abort();
  return b;
}

/* A written span's buffer, kept for the span after next. */
static void keep_spare(struct camera *c, unsigned char *buf, size_t cap) {
  free(c->spare);
  c->spare = buf;
  c->spare_cap = cap;
}

/* The next span starts with the bytes no picture of this one holds. */
static void next_span(struct camera *c) {
  size_t keep = c->in_body && c->body_left > 0 ? c->body_offset : c->parsed;
  size_t rest = c->len - keep;
  unsigned char *old = c->buf;
  size_t old_cap = c->cap;
  unsigned char *fresh = span_buffer(c);
  if (rest > 0) memcpy(fresh, old + keep, rest);
  keep_spare(c, old, old_cap);
  c->buf = fresh;
  c->len = rest;
  c->parsed -= keep;
  if (c->body_left > 0) c->body_offset = 0;  /* it was `keep` */
  c->npics = 0;
}

/* "PORT:PATH" of one camera's picture stream on loopback. */
static int connect_to(const char *port_path) {
  int port = atoi(port_path);
  const char *path = strchr(port_path, ':');
  if (port <= 0 || !path) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char request[1024];
  int n = snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", path + 1);
  if (connect(fd, (struct sockaddr *)&to, sizeof to) != 0 || write(fd, request, (size_t)n) != n) {
    close(fd);
    return -1;
  }
  return fd;
}

/* As much as the camera's socket holds, then the pictures it completed;
 * 0 when nothing was read (a stream that ended leaves the wait). */
static int read_camera(int ep, struct camera *c, int64_t now) {
  reserve(c, kReadRoom);
  ssize_t r = recv(c->fd, c->buf + c->len, c->cap - c->len, 0);
  if (r <= 0) {
    if (r == 0 || errno != EINTR) {
      c->ended = 1;
      if (ep >= 0) epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, NULL);
    }
    return 0;
  }
  c->len += (size_t)r;
  parse(c, now);
  return 1;
}

/* Gathered writes on a blocking socket, until every byte is out. */
static void send_all(int fd, struct iovec *v, int n) {
  if (write_all(fd, v, n) != 0) {
    /* A receiver that was stopped first ends the forwarder without a word. */
    if (errno == EPIPE || errno == ECONNRESET) exit(0);
    fprintf(stderr, "rec_floor: send: %s\n", strerror(errno));
    exit(1);
  }
}

struct head {
  uint32_t camera, size;
};

/* Connects to the receiver, which may still be starting: a few tries. */
static int connect_receiver(const char *port) {
  for (int tries = 0; tries < 100; ++tries) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(port))};
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&at, sizeof at) == 0) return fd;
    close(fd);
    usleep(50 * 1000);
  }
  fprintf(stderr, "rec_floor: no receiver on port %s\n", port);
  exit(1);
}

/* One read of a camera whose socket is ready, and every picture it
 * completed sent on `out` with its head. */
static void forward_ready(int ep, struct camera *c, uint32_t id, int out) {
  if (c->buf && c->cap - c->len < kReadRoom) {
    /* Only the start of a picture (or head) not yet whole moves down. */
    size_t keep = c->in_body && c->body_left > 0 ? c->body_offset : c->parsed;
    memmove(c->buf, c->buf + keep, c->len - keep);
    c->len -= keep;
    c->parsed -= keep;
    if (c->body_left > 0) c->body_offset = 0;
  }
  if (!read_camera(ep, c, 0)) return;
  for (size_t p = 0; p < c->npics; ++p) {
    struct head h = {id, (uint32_t)c->pics[p].size};
    struct iovec v[2] = {{&h, sizeof h}, {c->buf + c->pics[p].offset, c->pics[p].size}};
    send_all(out, v, 2);
  }
  c->npics = 0;
}

static struct camera *open_cameras(int n, char **streams) {
  struct camera *cams = calloc((size_t)n, sizeof *cams);
  if (!cams) abort();
  for (int i = 0; i < n; ++i) {
    cams[i].fd = connect_to(streams[i]);
    if (cams[i].fd < 0) {
      fprintf(stderr, "rec_floor: cannot read %s\n", streams[i]);
      exit(1);
    }
  }
  return cams;
}

static int forward(int argc, char **argv) {
  int n = argc - 3;
  int ep = epoll_create1(EPOLL_CLOEXEC);
  int out = connect_receiver(argv[2]);
  struct camera *cams = open_cameras(n, argv + 3);
  for (int i = 0; i < n; ++i) {
    struct epoll_event e = {.events = EPOLLIN, .data.u32 = (uint32_t)i};
    epoll_ctl(ep, EPOLL_CTL_ADD, cams[i].fd, &e);
  }
  struct epoll_event ready[64];
  for (int live = n; live > 0;) {
    int got = epoll_wait(ep, ready, 64, -1);
    for (int k = 0; k < got; ++k) {
      uint32_t id = ready[k].data.u32;
      forward_ready(ep, &cams[id], id, out);
      live -= cams[id].ended;
    }
  }
  return 0;
}

/* One camera's worker: wait for its socket, read, send what is whole. */
struct unit {
  struct camera *cam;
  uint32_t id;
  int out;
};

static void *unit_worker(void *arg) {
  struct unit *u = arg;
  while (!u->cam->ended) {
    struct pollfd wait_for = {.fd = u->cam->fd, .events = POLLIN};
    if (poll(&wait_for, 1, -1) < 0 && errno != EINTR) break;
    forward_ready(-1, u->cam, u->id, u->out);
  }
  return NULL;
}

static int forward_threads(int argc, char **argv) {
  int n = argc - 3;
  struct unit *units = calloc((size_t)n, sizeof *units);
  pthread_t *threads = calloc((size_t)n, sizeof *threads);
  if (!units || !threads) abort();
  for (int i = 0; i < n; ++i) units[i].out = connect_receiver(argv[2]);
  struct camera *cams = open_cameras(n, argv + 3);
  for (int i = 0; i < n; ++i) {
    units[i].cam = &cams[i];
    units[i].id = (uint32_t)i;
    if (pthread_create(&threads[i], NULL, unit_worker, &units[i]) != 0) abort();
  }
  for (int i = 0; i < n; ++i) pthread_join(threads[i], NULL);
  return 0;
}

/* A stream of (head, picture) messages read into one span buffer; every
 * camera's pictures point into it. */
struct framed {
  struct camera bytes;
  size_t parsed, body_left, body_offset;
  uint32_t body_camera;
  struct camera *cams;
  int n;
};

enum { kMostCameras = 65536 };

/* Finds the pictures the new bytes completed. */
static void take_pictures(struct framed *f, int64_t now) {
  for (;;) {
    if (f->body_left > 0) {
      size_t have = f->bytes.len - f->parsed;
      size_t take = have < f->body_left ? have : f->body_left;
      f->parsed += take;
      f->body_left -= take;
      if (f->body_left > 0) return;
      add_picture(&f->cams[f->body_camera], (struct picture){f->body_offset, f->parsed - f->body_offset, now});
      continue;
    }
    if (f->bytes.len - f->parsed < sizeof(struct head)) return;
    struct head h;
    memcpy(&h, f->bytes.buf + f->parsed, sizeof h);
    f->parsed += sizeof h;
    if (h.camera >= kMostCameras) {
      fprintf(stderr, "rec_floor: camera %u in a head\n", h.camera);
      exit(1);
    }
    if ((int)h.camera >= f->n) {
      f->cams = realloc(f->cams, (h.camera + 1) * sizeof *f->cams);
      if (!f->cams) abort();
      memset(f->cams + f->n, 0, (h.camera + 1 - (size_t)f->n) * sizeof *f->cams);
      for (; f->n <= (int)h.camera; ++f->n) snprintf(f->cams[f->n].node, sizeof f->cams[f->n].node, "unit[%d]", f->n + 1);
    }
    f->body_camera = h.camera;
    f->body_left = h.size;
    f->body_offset = f->parsed;
  }
}

/* Hands out the span's bytes and pictures; the stream goes on in a fresh
 * buffer with the message not yet whole. */
static struct framed cut_span(struct framed *f) {
  struct framed old = *f;
  size_t keep = f->body_left > 0 ? f->body_offset - sizeof(struct head) : f->parsed;
  size_t rest = f->bytes.len - keep;
  f->bytes.buf = span_buffer(&f->bytes);
  f->cams = calloc((size_t)f->n + 1, sizeof *f->cams);
  if (!f->cams) abort();
  if (rest > 0) memcpy(f->bytes.buf, old.bytes.buf + keep, rest);
  f->bytes.len = rest;
  f->parsed -= keep;
  if (f->body_left > 0) f->body_offset -= keep;
  for (int i = 0; i < f->n; ++i) memcpy(f->cams[i].node, old.cams[i].node, sizeof f->cams[i].node);
  return old;
}

/* Writes the file of one span from the streams' cut spans, then frees their
 * pictures; their buffers go back to their streams (keep_spare). A camera's
 * pictures come from one stream. */
static void write_cut_spans(const char *folder, int64_t span, struct framed *cut, int count) {
  int n = 0;
  for (int k = 0; k < count; ++k) n = cut[k].n > n ? cut[k].n : n;
  struct camera *cams = calloc((size_t)n + 1, sizeof *cams);
  if (!cams) abort();
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < cut[k].n; ++i) {
      if (cut[k].cams[i].npics == 0) continue;
      cams[i] = cut[k].cams[i];
      cams[i].buf = cut[k].bytes.buf;
    }
  }
  write_span(folder, span, cams, n);
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < cut[k].n; ++i) free(cut[k].cams[i].pics);
    free(cut[k].cams);
  }
  free(cams);
}

static int listen_on(const char *port, int backlog) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(port))};
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr *)&at, sizeof at) != 0 || listen(listener, backlog) != 0) {
    fprintf(stderr, "rec_floor: cannot listen on %s: %s\n", port, strerror(errno));
    exit(1);
  }
  return listener;
}

/* One accepted connection of the design's receiver. */
struct link {
  pthread_mutex_t lock;
  struct framed in;
  int fd;
  struct link *next;
};

static pthread_mutex_t links_lock = PTHREAD_MUTEX_INITIALIZER;
static struct link *links;

/* The connection's event thread: wait for the socket, then read into the
 * span buffer and find the pictures, under the connection's lock, which
 * the writer takes only at a span's end. */
static void *link_events(void *arg) {
  struct link *l = arg;
  for (;;) {
    struct pollfd wait_for = {.fd = l->fd, .events = POLLIN};
    if (poll(&wait_for, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pthread_mutex_lock(&l->lock);
    reserve(&l->in.bytes, kReadRoom);
    ssize_t r = recv(l->fd, l->in.bytes.buf + l->in.bytes.len, l->in.bytes.cap - l->in.bytes.len, 0);
    if (r > 0) {
      l->in.bytes.len += (size_t)r;
      take_pictures(&l->in, now_lst_ms());
    }
    pthread_mutex_unlock(&l->lock);
    if (r == 0 || (r < 0 && errno != EINTR)) break;
  }
  return NULL; /* the link stays listed: its last span is still written */
}

/* The writer: at each span's end, every connection's span, one file. */
static void *span_writer(void *arg) {
  const char *folder = arg;
  int64_t span = now_lst_ms() / kSpanMs * kSpanMs;
  for (;;) {
    int64_t now = now_lst_ms();
    if (now < span + kSpanMs) {
      int64_t ms = span + kSpanMs - now;
      struct timespec pause = {.tv_sec = ms / 1000, .tv_nsec = ms % 1000 * 1000000};
      nanosleep(&pause, NULL);
      continue;
    }
    pthread_mutex_lock(&links_lock);
    int count = 0;
    for (struct link *l = links; l; l = l->next) ++count;
    struct framed *cut = calloc((size_t)count + 1, sizeof *cut);
    struct link **from = calloc((size_t)count + 1, sizeof *from);
    if (!cut || !from) abort();
    int k = 0;
    for (struct link *l = links; l; l = l->next, ++k) {
      from[k] = l;
      pthread_mutex_lock(&l->lock);
      cut[k] = cut_span(&l->in);
      pthread_mutex_unlock(&l->lock);
    }
    pthread_mutex_unlock(&links_lock);
    write_cut_spans(folder, span, cut, count);
    for (k = 0; k < count; ++k) {
      pthread_mutex_lock(&from[k]->lock);
      keep_spare(&from[k]->in.bytes, cut[k].bytes.buf, cut[k].bytes.cap);
      pthread_mutex_unlock(&from[k]->lock);
    }
    free(from);
    free(cut);
    span = now / kSpanMs * kSpanMs;
  }
  return NULL;
}

static int receive_threads(char **argv) {
  int listener = listen_on(argv[3], 128);
  pthread_t writer;
  if (pthread_create(&writer, NULL, span_writer, argv[2]) != 0) abort();
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return 1;
    }
    struct link *l = calloc(1, sizeof *l);
    if (!l) abort();
    pthread_mutex_init(&l->lock, NULL);
    l->fd = fd;
    pthread_mutex_lock(&links_lock);
    l->next = links;
    links = l;
    pthread_mutex_unlock(&links_lock);
    pthread_t events;
    if (pthread_create(&events, NULL, link_events, l) != 0) abort();
    pthread_detach(events);
  }
}

static int receive(char **argv) {
  const char *folder = argv[2];
  int listener = listen_on(argv[3], 1);
  int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
  if (fd < 0) return 1;
  close(listener);
  struct framed in = {0};
  int64_t span = now_lst_ms() / kSpanMs * kSpanMs;
  for (;;) {
    int64_t now = now_lst_ms();
    if (now >= span + kSpanMs) {
      struct framed cut = cut_span(&in);
      write_cut_spans(folder, span, &cut, 1);
      keep_spare(&in.bytes, cut.bytes.buf, cut.bytes.cap);
      span = now / kSpanMs * kSpanMs;
    }
    struct pollfd wait_for = {.fd = fd, .events = POLLIN};
    if (poll(&wait_for, 1, (int)(span + kSpanMs - now)) <= 0) continue;
    reserve(&in.bytes, kReadRoom);
    ssize_t r = recv(fd, in.bytes.buf + in.bytes.len, in.bytes.cap - in.bytes.len, 0);
    if (r == 0) return 0;
    if (r < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    in.bytes.len += (size_t)r;
    take_pictures(&in, now_lst_ms());
  }
}

int main(int argc, char **argv) {
  tzset();
  int threads = argc >= 3 && strcmp(argv[2], "--threads") == 0;
  if (threads && argc >= 5 && strcmp(argv[1], "--forward") == 0) return forward_threads(argc - 1, argv + 1);
  if (threads && argc == 5 && strcmp(argv[1], "--receive") == 0) return receive_threads(argv + 1);
  if (!threads && argc >= 4 && strcmp(argv[1], "--forward") == 0) return forward(argc, argv);
  if (!threads && argc == 4 && strcmp(argv[1], "--receive") == 0) return receive(argv);
  if (argc < 3 || argv[1][0] == '-') {
    fprintf(stderr,
            "usage: tuvo_rec_floor FOLDER PORT:PATH [PORT:PATH ...]\n"
            "       tuvo_rec_floor --receive FOLDER PORT\n"
            "       tuvo_rec_floor --forward PORT PORT:PATH [PORT:PATH ...]\n"
            "       tuvo_rec_floor --receive --threads FOLDER PORT\n"
            "       tuvo_rec_floor --forward --threads PORT PORT:PATH [PORT:PATH ...]\n");
    return 2;
  }
  int n = argc - 2;
  int ep = epoll_create1(EPOLL_CLOEXEC);
  struct camera *cams = open_cameras(n, argv + 2);
  for (int i = 0; i < n; ++i) {
    snprintf(cams[i].node, sizeof cams[i].node, "unit[%d]", i + 1);
    struct epoll_event e = {.events = EPOLLIN, .data.u32 = (uint32_t)i};
    epoll_ctl(ep, EPOLL_CTL_ADD, cams[i].fd, &e);
  }
  int64_t span = now_lst_ms() / kSpanMs * kSpanMs;
  struct epoll_event ready[64];
  for (;;) {
    int64_t now = now_lst_ms();
    if (now >= span + kSpanMs) {
      write_span(argv[1], span, cams, n);
      for (int i = 0; i < n; ++i) next_span(&cams[i]);
      span = now / kSpanMs * kSpanMs;
    }
    int got = epoll_wait(ep, ready, 64, (int)(span + kSpanMs - now));
    now = now_lst_ms();
    for (int k = 0; k < got; ++k) {
      read_camera(ep, &cams[ready[k].data.u32], now);
    }
  }
}

/* The floor of recording, for the recording bench: the least a program can do
 * to read every camera's multipart picture stream and write five-second
 * files of the recording format. One thread, one epoll; every camera's
 * bytes are read straight into that camera's buffer of the span, as much as
 * the socket holds per call, and parsed in place; at each span's end one
 * file is written: header and index with one write, then every picture with
 * gathered writes straight from the buffers. A picture is never copied;
 * only the part of one that straddles a span's end moves to the next buffer.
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
 * Runs until killed. Pictures are stamped when their last byte is read. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <netinet/in.h>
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

enum { kSpanMs = 5000, kHeaderBytes = 4096, kReadRoom = 256 * 1024 };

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
  if (fd < 0 || write_all(fd, v, nv) != 0) fprintf(stderr, "rec_floor: %s: %s\n", path, strerror(errno));
  if (fd >= 0) close(fd);
  free(head);
  free(index);
  free(v);
}

/* The next span starts with the bytes no picture of this one holds. */
static void next_span(struct camera *c) {
  size_t keep = c->in_body && c->body_left > 0 ? c->body_offset : c->parsed;
  size_t rest = c->len - keep;
  unsigned char *fresh = malloc(c->cap);
  if (!fresh) abort();
  memcpy(fresh, c->buf + keep, rest);
  free(c->buf);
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
    if (r == 0 || errno != EINTR) epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, NULL);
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

static int forward(int argc, char **argv) {
  int n = argc - 3;
  struct camera *cams = calloc((size_t)n, sizeof *cams);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  int out = -1;
  /* The receiver may still be starting: a few tries. */
  for (int tries = 0; out < 0 && tries < 100; ++tries) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[2]))};
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&at, sizeof at) == 0) {
      out = fd;
    } else {
      close(fd);
      usleep(50 * 1000);
    }
  }
  if (out < 0) {
    fprintf(stderr, "rec_floor: no receiver on port %s\n", argv[2]);
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    cams[i].fd = connect_to(argv[i + 3]);
    if (cams[i].fd < 0) {
      fprintf(stderr, "rec_floor: cannot read %s\n", argv[i + 3]);
      return 1;
    }
    struct epoll_event e = {.events = EPOLLIN, .data.u32 = (uint32_t)i};
    epoll_ctl(ep, EPOLL_CTL_ADD, cams[i].fd, &e);
  }
  struct epoll_event ready[64];
  for (;;) {
    int got = epoll_wait(ep, ready, 64, -1);
    for (int k = 0; k < got; ++k) {
      uint32_t id = ready[k].data.u32;
      struct camera *c = &cams[id];
      if (c->cap - c->len < kReadRoom) {
        /* Only the start of a picture (or head) not yet whole moves down. */
        size_t keep = c->in_body && c->body_left > 0 ? c->body_offset : c->parsed;
        memmove(c->buf, c->buf + keep, c->len - keep);
        c->len -= keep;
        c->parsed -= keep;
        if (c->body_left > 0) c->body_offset = 0;
      }
      if (!read_camera(ep, c, 0)) continue;
      for (size_t p = 0; p < c->npics; ++p) {
        struct head h = {id, (uint32_t)c->pics[p].size};
        struct iovec v[2] = {{&h, sizeof h}, {c->buf + c->pics[p].offset, c->pics[p].size}};
        send_all(out, v, 2);
      }
      c->npics = 0;
    }
  }
}

static int receive(char **argv) {
  const char *folder = argv[2];
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[3]))};
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr *)&at, sizeof at) != 0 || listen(listener, 1) != 0) {
    fprintf(stderr, "rec_floor: cannot listen on %s: %s\n", argv[3], strerror(errno));
    return 1;
  }
  int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
  if (fd < 0) return 1;
  close(listener);
  /* One buffer for the span; every camera's pictures point into it. */
  struct camera span_bytes = {0};
  struct camera *cams = NULL;
  int n = 0;
  size_t parsed = 0, body_left = 0, body_offset = 0;
  uint32_t body_camera = 0;
  int64_t span = now_lst_ms() / kSpanMs * kSpanMs;
  for (;;) {
    int64_t now = now_lst_ms();
    if (now >= span + kSpanMs) {
      for (int i = 0; i < n; ++i) cams[i].buf = span_bytes.buf;
      write_span(folder, span, cams, n);
      /* The next span starts with the message not yet whole. */
      size_t keep = body_left > 0 ? body_offset - sizeof(struct head) : parsed;
      unsigned char *fresh = malloc(span_bytes.cap);
      if (!fresh) abort();
      memcpy(fresh, span_bytes.buf + keep, span_bytes.len - keep);
      free(span_bytes.buf);
      span_bytes.buf = fresh;
      span_bytes.len -= keep;
      parsed -= keep;
      if (body_left > 0) body_offset -= keep;
      for (int i = 0; i < n; ++i) cams[i].npics = 0;
      span = now / kSpanMs * kSpanMs;
    }
    struct pollfd wait_for = {.fd = fd, .events = POLLIN};
    if (poll(&wait_for, 1, (int)(span + kSpanMs - now)) <= 0) continue;
    reserve(&span_bytes, kReadRoom);
    ssize_t r = recv(fd, span_bytes.buf + span_bytes.len, span_bytes.cap - span_bytes.len, 0);
    if (r == 0) return 0;
    if (r < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    span_bytes.len += (size_t)r;
    now = now_lst_ms();
    for (;;) {
      if (body_left > 0) {
        size_t have = span_bytes.len - parsed;
        size_t take = have < body_left ? have : body_left;
        parsed += take;
        body_left -= take;
        if (body_left > 0) break;
        add_picture(&cams[body_camera], (struct picture){body_offset, parsed - body_offset, now});
        continue;
      }
      if (span_bytes.len - parsed < sizeof(struct head)) break;
      struct head h;
      memcpy(&h, span_bytes.buf + parsed, sizeof h);
      parsed += sizeof h;
      if ((int)h.camera >= n) {
        cams = realloc(cams, (h.camera + 1) * sizeof *cams);
        if (!cams) abort();
        memset(cams + n, 0, (h.camera + 1 - (size_t)n) * sizeof *cams);
        for (; n <= (int)h.camera; ++n) snprintf(cams[n].node, sizeof cams[n].node, "unit[%d]", n + 1);
      }
      body_camera = h.camera;
      body_left = h.size;
      body_offset = parsed;
      if (body_left == 0) continue;
    }
  }
}

int main(int argc, char **argv) {
  tzset();
  if (argc >= 4 && strcmp(argv[1], "--forward") == 0) return forward(argc, argv);
  if (argc == 4 && strcmp(argv[1], "--receive") == 0) return receive(argv);
  if (argc < 3 || argv[1][0] == '-') {
    fprintf(stderr,
            "usage: tuvo_rec_floor FOLDER PORT:PATH [PORT:PATH ...]\n"
            "       tuvo_rec_floor --receive FOLDER PORT\n"
            "       tuvo_rec_floor --forward PORT PORT:PATH [PORT:PATH ...]\n");
    return 2;
  }
  int n = argc - 2;
  struct camera *cams = calloc((size_t)n, sizeof *cams);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  for (int i = 0; i < n; ++i) {
    cams[i].fd = connect_to(argv[i + 2]);
    if (cams[i].fd < 0) {
      fprintf(stderr, "rec_floor: cannot read %s\n", argv[i + 2]);
      return 1;
    }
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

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
 * Runs until killed. Pictures are stamped when their last byte is read. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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

/* Finds the pictures the new bytes completed. */
static void parse(struct camera *c, int64_t now) {
  for (;;) {
    if (c->body_left > 0) {
      size_t have = c->len - c->parsed;
      size_t take = have < c->body_left ? have : c->body_left;
      c->parsed += take;
      c->body_left -= take;
      if (c->body_left > 0) return;
      if (c->npics == c->picap) {
        c->picap = c->picap ? c->picap * 2 : 256;
        c->pics = realloc(c->pics, c->picap * sizeof *c->pics);
        if (!c->pics) abort();
      }
      c->pics[c->npics++] = (struct picture){c->body_offset, c->parsed - c->body_offset, now};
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

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: tuvo_rec_floor FOLDER PORT:PATH [PORT:PATH ...]\n");
    return 2;
  }
  tzset();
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
      struct camera *c = &cams[ready[k].data.u32];
      reserve(c, kReadRoom);
      ssize_t r = recv(c->fd, c->buf + c->len, c->cap - c->len, 0);
      if (r <= 0) {
        if (r < 0 && errno == EINTR) continue;
        epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, NULL);
        continue;
      }
      c->len += (size_t)r;
      parse(c, now);
    }
  }
}

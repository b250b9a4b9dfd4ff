// Exact digital silence on demand in the web engine's playback streams, for end-to-end tests.
// Preloaded into the program (LD_PRELOAD), and so into the engine's content process, it wraps
// libpulse's pa_stream_connect_playback and pa_stream_write. While the file named by
// ORMELUND_SILENCE_FILE exists, the streams that began playing before it appeared write silence
// in place of their sound: they stay at the sound server, uncorked, fed at full rate, and say
// nothing. Streams that begin after it appeared (a new pipeline) play their sound, unless the file
// holds "all": then every stream is silent. Nothing changes in a process that plays nothing.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <pulse/stream.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { Streams = 64 };

static pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
// The streams seen, and whether each began before the file appeared.
static pa_stream* Seen[Streams];
static int Before[Streams];
// The buffer the last pa_stream_begin_write handed out per stream: writes from it are silenced in
// place, as libpulse takes them from there without a copy.
static void* Buffer[Streams];
static size_t BufferSize[Streams];
static int Next;

// libpulse's own function, from the copy the caller loaded (possibly into a local scope, as
// GStreamer loads its plug-ins, where RTLD_NEXT does not look). libpulse stays loaded once used.
static void* Real(const char* name) {
  void* library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD);
  void* function = library ? dlsym(library, name) : NULL;
  if (library) dlclose(library);
  return function ? function : dlsym(RTLD_NEXT, name);
}
#define REAL(type, name)          \
  static type real_##name = NULL; \
  if (!real_##name) real_##name = (type)Real(#name)

// 0: no file; 1: the file (streams that began before it); 2: the file holds "all".
static int Silence(void) {
  const char* path = getenv("ORMELUND_SILENCE_FILE");
  if (!path) return 0;
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[4] = {0};
  ssize_t got = read(file, text, 3);
  close(file);
  return got == 3 && memcmp(text, "all", 3) == 0 ? 2 : 1;
}

static int Slot(pa_stream* stream) {
  for (int i = 0; i < Streams; ++i)
    if (Seen[i] == stream) return i;
  int slot = Next;
  Next = (Next + 1) % Streams;
  Seen[slot] = stream;
  Before[slot] = 1;
  Buffer[slot] = NULL;
  BufferSize[slot] = 0;
  return slot;
}

int pa_stream_connect_playback(pa_stream* stream, const char* device, const pa_buffer_attr* attr,
                               pa_stream_flags_t flags, const pa_cvolume* volume,
                               pa_stream* sync_stream) {
  typedef int (*Connect)(pa_stream*, const char*, const pa_buffer_attr*, pa_stream_flags_t,
                         const pa_cvolume*, pa_stream*);
  REAL(Connect, pa_stream_connect_playback);
  const int before = Silence() == 0;
  pthread_mutex_lock(&Lock);
  Before[Slot(stream)] = before;
  pthread_mutex_unlock(&Lock);
  return real_pa_stream_connect_playback(stream, device, attr, flags, volume, sync_stream);
}

int pa_stream_begin_write(pa_stream* stream, void** data, size_t* nbytes) {
  typedef int (*Begin)(pa_stream*, void**, size_t*);
  REAL(Begin, pa_stream_begin_write);
  const int result = real_pa_stream_begin_write(stream, data, nbytes);
  if (result == 0 && data && *data && nbytes) {
    pthread_mutex_lock(&Lock);
    const int slot = Slot(stream);
    Buffer[slot] = *data;
    BufferSize[slot] = *nbytes;
    pthread_mutex_unlock(&Lock);
  }
  return result;
}

int pa_stream_write(pa_stream* stream, const void* data, size_t nbytes, pa_free_cb_t free_cb,
                    int64_t offset, pa_seek_mode_t seek) {
  typedef int (*Write)(pa_stream*, const void*, size_t, pa_free_cb_t, int64_t, pa_seek_mode_t);
  typedef const pa_sample_spec* (*Spec)(pa_stream*);
  REAL(Write, pa_stream_write);
  REAL(Spec, pa_stream_get_sample_spec);
  const int silence = Silence();
  if (!silence || !data || nbytes == 0)
    return real_pa_stream_write(stream, data, nbytes, free_cb, offset, seek);
  pthread_mutex_lock(&Lock);
  const int slot = Slot(stream);
  const int silent = silence == 2 || Before[slot];
  const int in_place = (const char*)data >= (const char*)Buffer[slot] &&
                       (const char*)data + nbytes <= (const char*)Buffer[slot] + BufferSize[slot];
  Buffer[slot] = NULL;  // a write ends what began
  BufferSize[slot] = 0;
  pthread_mutex_unlock(&Lock);
  if (!silent) return real_pa_stream_write(stream, data, nbytes, free_cb, offset, seek);
  // Silence in the stream's own format: unsigned 8-bit and the companded ones have no zero there.
  const pa_sample_spec* spec = real_pa_stream_get_sample_spec(stream);
  const int fill = !spec                            ? 0
                   : spec->format == PA_SAMPLE_U8   ? 0x80
                   : spec->format == PA_SAMPLE_ALAW ? 0xd5
                   : spec->format == PA_SAMPLE_ULAW ? 0xff
                                                    : 0;
  if (in_place) {
    memset((void*)data, fill, nbytes);
    return real_pa_stream_write(stream, data, nbytes, free_cb, offset, seek);
  }
  void* quiet = malloc(nbytes);
  if (!quiet) return real_pa_stream_write(stream, data, nbytes, free_cb, offset, seek);
  memset(quiet, fill, nbytes);
  const int result =
      real_pa_stream_write(stream, quiet, nbytes, NULL, offset, seek);  // libpulse copies it
  free(quiet);
  if (free_cb) free_cb((void*)data);
  return result;
}

// An empty ALSA sequencer for machines without one (no /dev/snd/seq, as in
// many containers and VMs), preloaded into qtractor so that its engine
// starts: every sequencer call that takes a handle answers as a sequencer
// with no other clients and no events would. The info-record helpers stay
// libasound's. MIDI does nothing; JACK audio runs.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

int handleStorage;
int nextPort = 0;

// A pipe nobody writes to: polling it never wakes.
int quietFd() {
  static int fds[2] = {-1, -1};
  if (fds[0] < 0 && pipe(fds) != 0) return -1;
  return fds[0];
}

}  // namespace

extern "C" {

int snd_seq_open(void** handle, const char*, int, int) {
  *handle = &handleStorage;
  return 0;
}
int snd_seq_close(void*) { return 0; }
int snd_seq_set_client_name(void*, const char*) { return 0; }
int snd_seq_client_id(void*) { return 128; }
int snd_seq_alloc_queue(void*) { return 0; }
int snd_seq_free_queue(void*, int) { return 0; }
int snd_seq_create_simple_port(void*, const char*, unsigned int, unsigned int) {
  return nextPort++;
}
int snd_seq_delete_simple_port(void*, int) { return 0; }
int snd_seq_event_input(void*, void** event) {
  *event = nullptr;
  return -EAGAIN;
}
int snd_seq_event_input_pending(void*, int) { return 0; }
int snd_seq_event_output(void*, void*) { return 0; }
int snd_seq_event_output_direct(void*, void*) { return 0; }
int snd_seq_drain_output(void*) { return 0; }
int snd_seq_drop_output(void*) { return 0; }
int snd_seq_drop_input(void*) { return 0; }
int snd_seq_poll_descriptors_count(void*, short) { return 1; }
int snd_seq_poll_descriptors(void*, pollfd* fds, unsigned int space, short) {
  if (space < 1) return 0;
  fds[0] = {quietFd(), POLLIN, 0};
  return 1;
}
int snd_seq_get_queue_tempo(void*, int, void*) { return 0; }
int snd_seq_set_queue_tempo(void*, int, void*) { return 0; }
int snd_seq_get_queue_status(void*, int, void*) { return 0; }
int snd_seq_get_queue_timer(void*, int, void*) { return 0; }
int snd_seq_set_queue_timer(void*, int, void*) { return 0; }
int snd_seq_get_port_info(void*, int, void*) { return 0; }
int snd_seq_set_port_info(void*, int, void*) { return 0; }
int snd_seq_get_any_client_info(void*, int, void*) { return -ENOENT; }
int snd_seq_get_any_port_info(void*, int, int, void*) { return -ENOENT; }
int snd_seq_get_client_info(void*, void*) { return 0; }
int snd_seq_set_client_info(void*, void*) { return 0; }
int snd_seq_query_next_client(void*, void*) { return -ENOENT; }
int snd_seq_query_next_port(void*, void*) { return -ENOENT; }
int snd_seq_query_port_subscribers(void*, void*) { return -ENOENT; }
int snd_seq_subscribe_port(void*, void*) { return 0; }
int snd_seq_unsubscribe_port(void*, void*) { return 0; }
int snd_seq_remove_events(void*, void*) { return 0; }
int snd_seq_control_queue(void*, int, int, int, void*) { return 0; }
int snd_seq_nonblock(void*, int) { return 0; }
int snd_seq_set_output_buffer_size(void*, std::size_t) { return 0; }
int snd_seq_set_input_buffer_size(void*, std::size_t) { return 0; }
}

/* A MIDI sequencer that is never there, for the Wine suite's ALSA
 * configuration (alsa-null.conf): ALSA opens the sequencer named "default"
 * through this plug-in, which answers "no such device" without printing
 * anything, so Wine finds no MIDI port and says nothing of it. */
#include <errno.h>

int _snd_seq_null_open(void** seqp, const char* name, void* root, void* conf, int streams,
                       int mode);

int _snd_seq_null_open(void** seqp, const char* name, void* root, void* conf, int streams,
                       int mode) {
    (void)seqp;
    (void)name;
    (void)root;
    (void)conf;
    (void)streams;
    (void)mode;
    return -ENODEV;
}

/* ALSA checks a plug-in's interface version by this symbol's presence. */
char __snd_seq_null_open_dlsym_seq_001;

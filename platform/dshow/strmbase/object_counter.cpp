// Linux only, compiled into every binary that carries the base classes (the
// base-class sources know nothing of the stand-ins): while the binary is
// loaded, its base-class objects count in the COM runtime's live-object
// count, so that tests see a renderer or enumerator that was never released.
#include <combase.h>
#include <standin/com_standin.h>

namespace {

// The binary's own ObjectsActive is the key, so a second copy of this file in
// the same binary adds nothing.
struct CounterRegistration {
    CounterRegistration() { StandInAddObjectCounter(&CBaseObject::ObjectsActive); }
    ~CounterRegistration() { StandInRemoveObjectCounter(&CBaseObject::ObjectsActive); }
};
const CounterRegistration g_registration;

}  // namespace

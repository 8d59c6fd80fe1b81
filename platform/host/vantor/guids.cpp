// The identifiers the core library uses, defined once for it.
#include <initguid.h>

#include <Vantor.h>

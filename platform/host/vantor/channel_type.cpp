#include <Vantor.h>

#include <cstring>

ChannelType::ChannelType() {
    // A recognisable pattern behind the empty name and in the host-owned
    // areas, so that a writer that touches more than its fields shows up.
    std::memset(szTypeName, CHANNELTYPE_FILL_BYTE, sizeof szTypeName);
    szTypeName[0] = '\0';
    guidType = GUID_NULL;
    guidBaseType = GUID_NULL;
    std::memset(abHostData1, CHANNELTYPE_FILL_BYTE, sizeof abHostData1);
    iTypeFlags = 0;
    std::memset(abHostData2, CHANNELTYPE_FILL_BYTE, sizeof abHostData2);
}

// The system scanner of platforms without a listing of their own (Windows, macOS): Qt's.
#include "devicescanner.h"

const DeviceScanner &DeviceScanner::system()
{
    static const QtDeviceScanner scanner;
    return scanner;
}

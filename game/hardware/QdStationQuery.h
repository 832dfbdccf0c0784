// What the I/O unit's readers ask of a station (0-3): the game's system
// singleton answers while it exists; without it the test-mode readers
// read nothing.
#pragma once
#include <cstdint>

class QdStationQuery {
public:
    virtual bool hasSatelliteManager(uint32_t station) const = 0;
    virtual bool isStationTestRunning(uint32_t station) const = 0;
    virtual bool isStationErrorBlocking(uint32_t station) const = 0;

    static const QdStationQuery* current();
    static void setCurrent(const QdStationQuery* query);

protected:
    ~QdStationQuery() = default;
};

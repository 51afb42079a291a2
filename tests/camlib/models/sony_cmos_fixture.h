#pragma once
// What the Sony CMOS model tests share: the list of sensor writes, its printout for failure
// messages and its first entries, and a fixture that opens a model at a link and resolution
// index and reads back the sizes of the bulk requests it sent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "camlib/models/model_factories.h"
#include "tests/camlib/models/sensor_fixture.h"
#include "tests/support/sensor_writes.h"

namespace calvex::test
{

using W = std::vector<SensorWrite>;

inline std::string show(const W &w)
{
    std::ostringstream out;
    for (const SensorWrite &e : w)
        out << e << " ";
    return out.str();
}

// The first n writes (all of them when there are fewer).
inline W prefix(const W &w, size_t n)
{
    return W(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(std::min(n, w.size())));
}

class SonyCmosFixture : public SensorFixture
{
public:
    template <class T> T &model(ModelFactory f, Link link = Link::Usb3, uint8_t index = 0)
    {
        T &m = open<T>(f, link);
        m.ResolutionIndex = index;
        return m;
    }
    // The data sizes of the bulk requests logged, in order.
    std::vector<size_t> bulkSizes(uint8_t request)
    {
        std::vector<size_t> sizes;
        for (const SimRegRequest &r : regs().log())
            if (!r.in && r.request == request)
                sizes.push_back(r.data.size());
        return sizes;
    }
};

} // namespace calvex::test

// A paint device that passes everything drawn on it to a painter on another
// device, doing the clipping itself: what lies outside the clip is left out,
// what crosses its edge is cut there (outlines of strokes and text included),
// what lies inside is passed on as it is. For devices that cannot clip, such
// as the SVG generator, which writes no clip paths: drawn through this
// device, a picture keeps within the areas the screen keeps it in.
#pragma once

#include <QPaintDevice>
#include <memory>

class QPainter;

namespace chartengine {

class ClippingEngine;

class ClippingDevice : public QPaintDevice {
public:
    // out must stay active on its device while this device is painted on.
    explicit ClippingDevice(QPainter& out);
    ~ClippingDevice() override;

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    QPainter& out_;
    std::unique_ptr<ClippingEngine> engine_;
};

} // namespace chartengine

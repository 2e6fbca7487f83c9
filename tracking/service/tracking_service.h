// The show-facing tracking service. This build runs no tracking loop yet.
#pragma once

namespace vh {

class DmxOutService;

class TrackingService {
public:
    TrackingService();
    ~TrackingService();
    TrackingService(const TrackingService&) = delete;
    TrackingService& operator=(const TrackingService&) = delete;

    // Gives the service the sACN output service; none releases its "Tindrel" producer.
    void set_dmx_out(DmxOutService* service);
    // Stops the tracking loop and its transports; the closing stage "Tindrel tracking".
    void stop_tracking();

    DmxOutService* dmx_out() const { return dmx_out_; }

private:
    DmxOutService* dmx_out_ = nullptr;
    bool stopped_ = false;
};

}  // namespace vh

/*
 * Queues screenshot paths and capture callbacks, ties them to the frame that can answer them, and
 * writes the file or calls back when its image arrives. Requests wait in the pending queues until
 * takeCaptureRequests looks at them; a drawn frame then ends in deliverCaptures and a skipped one
 * in requeue. Where images arrive late, a first-in, first-out queue pairs each image with the
 * frame that asked for it. The second half sums statistics during an automated screenshot run and
 * prints the averages once its file is written.
 */
#include "Engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn {

void Engine::saveScreenshot(const std::filesystem::path& url) { pendingScreenshots_.push_back(url); }

void Engine::captureFrame(CaptureCallback callback) { pendingCaptures_.push_back(std::move(callback)); }

void Engine::takeCaptureRequests(FrameRequests& requests) {
    if (automatedScreenshot_ && frameCount_ == automatedScreenshot_->frame)
        pendingScreenshots_.push_back(automatedScreenshot_->url);
    // Swaps move the queues without allocating when they are empty.
    requests.captures.swap(pendingCaptures_);
    // Where the image comes back within the same frame, screenshots stay in the member queue, and
    // deliverCaptures empties it only when there is an image. Without one they simply wait for the
    // next frame.
    if (device_->capturesArriveLate()) requests.screenshots.swap(pendingScreenshots_);
    requests.askedDevice =
        !pendingScreenshots_.empty() || !requests.screenshots.empty() || !requests.captures.empty();
    if (requests.askedDevice) device_->setCaptureNextFrame(true);
}

// Puts the requests of an undrawn frame back in front of those queued since: with A taken and B
// pending, the queue becomes A, B.
void Engine::requeue(FrameRequests& requests) {
    if (!requests.captures.empty()) {
        for (auto& later : pendingCaptures_) requests.captures.push_back(std::move(later));
        pendingCaptures_.swap(requests.captures);
    }
    if (!requests.screenshots.empty()) {
        for (auto& later : pendingScreenshots_) requests.screenshots.push_back(std::move(later));
        pendingScreenshots_.swap(requests.screenshots);
    }
    // After the swaps these lists hold the moved-from later requests, which must not be served.
    requests.captures.clear();
    requests.screenshots.clear();
}

void Engine::deliverCaptures(FrameRequests& requests, std::optional<Image> image) {
    if (device_->capturesArriveLate()) {
        // Queued before the image is looked at, because the image this frame returns may belong to
        // an earlier one. There is one entry per frame that asked, or the pairing would slip.
        if (requests.askedDevice)
            capturesInFlight_.push_back(InFlight{std::move(requests.screenshots), std::move(requests.captures)});
        if (!image || capturesInFlight_.empty()) return;
        InFlight oldest = std::move(capturesInFlight_.front());
        capturesInFlight_.pop_front();
        serve(oldest.screenshots, oldest.captures, image);
        return;
    }
    std::vector<std::filesystem::path> screenshots;
    if (image) screenshots.swap(pendingScreenshots_);
    serve(screenshots, requests.captures, image);
}

void Engine::serve(const std::vector<std::filesystem::path>& screenshots, std::vector<CaptureCallback>& captures,
                   const std::optional<Image>& image) {
    // Callbacks run even without an image, so a failed capture is still answered; files need a
    // real one.
    for (auto& callback : captures) callback(image);
    if (!image) return;
    for (const auto& url : screenshots) image->writePNG(url);

    // A late image can arrive when frameCount_ is already past the requested frame, so this can't
    // test for equality.
    if (!automatedScreenshot_ || frameCount_ < automatedScreenshot_->frame) return;
    // Only a frame that wrote the automated file ends the run: a frame number
    // that is never reached (a negative one) must not claim a save.
    if (std::find(screenshots.begin(), screenshots.end(), automatedScreenshot_->url) == screenshots.end()) return;
    std::string line = "Saved screenshot to " + automatedScreenshot_->url.string() + "\n";
    std::fputs(line.c_str(), stdout);
    printScreenshotAverages();
    window_->requestClose("the ENGINE_SCREENSHOT frame was saved");
}

void Engine::addScreenshotTotals() {
    ScreenshotTotals& t = screenshotTotals_;
    t.frames += 1;
    t.frame += stats_.frameTime;
    t.update += stats_.updateTime;
    t.render += stats_.renderTime;
    // GPU time can be absent, so it has its own frame count and missing frames don't pull its
    // average down.
    if (stats_.gpuTime) {
        t.gpu += *stats_.gpuTime;
        t.gpuFrames += 1;
    }
    const auto& passes = stats_.gpuPassTimes;
    for (size_t i = 0; i < passes.size(); ++i) {
        // A name repeated within the frame is kept apart as "name#2", "name#3", ...
        int64_t occurrence = 1;
        for (size_t k = 0; k < i; ++k)
            if (passes[k].name == passes[i].name) occurrence += 1;
        std::string key = occurrence == 1 ? passes[i].name : passes[i].name + "#" + std::to_string(occurrence);
        auto known = std::find_if(screenshotPassTotals_.begin(), screenshotPassTotals_.end(),
                                  [&](const PassTotal& p) { return p.name == key; });
        if (known != screenshotPassTotals_.end()) {
            known->total += passes[i].seconds;
            // Counts the frames that had this pass, so one that runs only now and then is averaged
            // over those frames alone.
            known->count += 1;
        } else {
            screenshotPassTotals_.push_back(PassTotal{key, passes[i].seconds, 1});
        }
    }
}

namespace {
std::string millisecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000.0);
    return text;
}
} // namespace

void Engine::printScreenshotAverages() const {
    const ScreenshotTotals& t = screenshotTotals_;
    if (t.frames < 1) return;
    double n = double(t.frames);
    std::string gpu = t.gpuFrames >= 1 ? millisecondsText(t.gpu / double(t.gpuFrames)) : "n/a";
    // Frames over total time, not a mean of per-frame rates: 120 frames in 2 s give 60. A zero
    // total prints 0 instead of dividing by it.
    long fps = t.frame > 0 ? std::lround(n / t.frame) : 0;
    std::string line = "Averages over " + std::to_string(t.frames) + " frames: frame " + millisecondsText(t.frame / n) +
                       " (" + std::to_string(fps) + " FPS), update " + millisecondsText(t.update / n) + ", render " +
                       millisecondsText(t.render / n) + ", GPU " + gpu + "; last frame " +
                       std::to_string(stats_.drawCalls) + " draws, " + std::to_string(stats_.triangles) +
                       " triangles";
    if (t.skippedFrames >= 1) line += "; " + std::to_string(t.skippedFrames) + " frames skipped (no drawable)";
    line += "\n";
    if (!screenshotPassTotals_.empty()) {
        line += "GPU passes: ";
        double sum = 0;
        for (size_t i = 0; i < screenshotPassTotals_.size(); ++i) {
            const PassTotal& p = screenshotPassTotals_[i];
            double average = p.total / double(p.count);
            sum += average;
            if (i > 0) line += ", ";
            line += p.name + " " + millisecondsText(average);
        }
        char tail[64];
        std::snprintf(tail, sizeof tail, " (sum %.2f ms)", sum * 1000.0);
        line += tail;
        line += "\n";
    }
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace quarn

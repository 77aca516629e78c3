/*
 * Receives a run's frames, trace lines and console lines as calls and turns them into a stop, text
 * on a terminal or picture files. StopSink and FrameFiles end the run by throwing pc::HostStop out
 * of Frame; Shots carries on after a failed file and reports it from Finish. Shots and FrameFiles
 * also take the closing picture through End, so Finish has to come after that. The classes are
 * private to the code here and are built through the Make functions at its end.
 */
#include "host/CommonSinks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <utility>

#include "host/Scenes.h"
#include "host/SharpScaler.h"
#include "media/Cp437.h"

namespace host {

namespace {

class StopSink : public Sink {
 public:
  StopSink(StopRequest requested, double limitSeconds)
      : requested_(std::move(requested)), limitSeconds_(limitSeconds),
        limit_(static_cast<pc::Time>(limitSeconds * pc::kPicosPerSecond)) {}
  void Frame(const Picture& p) override {
    if (requested_)
      if (std::optional<pc::HostStop> stop = requested_()) throw *stop;
    // A request to stop is looked at before the limit, so its own code and text win when both
    // hold. A frame exactly at the limit still passes.
    if (p.frame.time > limit_) {
      char b[96];
      std::snprintf(b, sizeof b, "the show did not end within %.0f s of show time", limitSeconds_);
      throw pc::HostStop{70, b};
    }
  }

 private:
  StopRequest requested_;
  double limitSeconds_;
  pc::Time limit_;
};

// DOS colours are blue-green-red from bit 0; terminals count red-green-blue.
int AnsiColour(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

class TerminalSink : public Sink {
 public:
  explicit TerminalSink(bool colours) : colours_(colours) {}
  void ConsoleLine(pc::Time, const std::string& text, uint8_t attr) override {
    std::string utf8 = media::Cp437ToUtf8(text);
    if (colours_) {
      // Example: attribute 0x1E has foreground 14 and background 1. Bit 3 of the foreground picks
      // the bright codes, so 90 + AnsiColour(6) = 93, and the background gives 40 + AnsiColour(1)
      // = 44. Bit 7 of the attribute is dropped.
      int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      std::printf("\x1b[%d;%dm%s\x1b[0m\n", (fg & 8 ? 90 : 30) + AnsiColour(fg & 7),
                  40 + AnsiColour(bg), utf8.c_str());
    } else {
      std::printf("%s\n", utf8.c_str());
    }
    std::fflush(stdout);
  }

 private:
  bool colours_;
};

// One line at the foot of the terminal, redrawn in place: it is taken away
// before a console line is printed (standard output may be the same
// terminal) and at the end, so that it never mixes with other text.
class ProgressSink : public Sink {
 public:
  ProgressSink(std::FILE* out, double startSeconds, double lengthSeconds)
      : out_(out), startSeconds_(startSeconds), lengthSeconds_(lengthSeconds),
        wallStart_(std::chrono::steady_clock::now()) {}
  bool Tracing() const override { return true; }
  void Trace(pc::Time, const std::string& line) override {
    if (std::string name = SceneMarked(line); !name.empty()) scene_ = name;
  }
  // Works only if this sink gets the line before the one that prints it; after it, the erase would
  // hit the wrong row.
  void ConsoleLine(pc::Time, const std::string&, uint8_t) override { Clear(); }
  void Frame(const Picture& p) override {
    auto now = std::chrono::steady_clock::now();
    // At most one redraw in 250 ms of real time, but after Clear the next frame draws at once, so
    // the line comes straight back below new console text.
    if (shown_ && now - lastShown_ < std::chrono::milliseconds(250)) return;
    lastShown_ = now;
    double wall = std::chrono::duration<double>(now - wallStart_).count();
    double show = pc::TimeToSeconds(p.frame.time);
    // Example: started at 10 s, now at 30 s of show after 5 s of real time, the speed is 4; with a
    // length of 90 s, (90 - 30) / 4 = 15 s are left.
    double speed = wall > 0 ? std::max(0.0, show - startSeconds_) / wall : 0.0;
    char line[160];
    int n = std::snprintf(line, sizeof line, "  %7.2f s", show);
    if (lengthSeconds_ > 0)
      n += std::snprintf(line + n, sizeof line - size_t(n), " of %.2f s", lengthSeconds_);
    n += std::snprintf(line + n, sizeof line - size_t(n), "  %-14s %6.1fx real time", scene_.c_str(), speed);
    // The time left once the speed has settled for a second.
    if (lengthSeconds_ > 0 && speed > 0 && wall >= 1)
      std::snprintf(line + n, sizeof line - size_t(n), ", %.0f s left",
                    std::ceil(std::max(0.0, lengthSeconds_ - show) / speed));
    // The erase to the row's end removes what a longer line left there.
    std::fprintf(out_, "\r%s\x1b[K", line);
    std::fflush(out_);
    shown_ = true;
  }
  bool Finish(std::string&) override {
    Clear();
    return true;
  }

 private:
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    shown_ = false;
  }

  std::FILE* out_;
  double startSeconds_, lengthSeconds_;
  std::string scene_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point wallStart_, lastShown_;
};

// The PNG sinks keep going after a failed file and report the first at the end.
class PngSink : public Sink {
 public:
  explicit PngSink(PictureWriter write) : write_(std::move(write)) {}
  bool Finish(std::string& error) override {
    error = error_;
    return error_.empty();
  }

 protected:
  void Save(const std::string& path, const Picture& p) {
    std::string error;
    if (!write_(path, p, error)) Failed(error);
  }
  void Failed(const std::string& error) {
    if (error_.empty()) error_ = error;
  }

 private:
  PictureWriter write_;
  std::string error_;
};

class WrittenAtOnce : public PictureFiles {
 public:
  explicit WrittenAtOnce(PictureWriter write) : write_(std::move(write)) {}
  bool Put(const std::string& path, const Picture& p, std::string& error) override {
    return write_(path, p, error);
  }
  bool Finish(std::string&) override { return true; }

 private:
  PictureWriter write_;
};

class FrameFiles : public Sink {
 public:
  FrameFiles(const std::string& dir, std::unique_ptr<PictureFiles> files) : dir_(dir), files_(std::move(files)) {}
  void Frame(const Picture& p) override {
    // With stopped_ set, an End call that follows the throw below neither writes nor throws again.
    if (p.pixels == nullptr || !p.live || stopped_) return;
    char name[32];
    // Six digits with leading zeros keep the names in frame order when sorted: frame 1234 becomes
    // frame-001234.png.
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(p.frame.number));
    std::string error;
    if (files_->Put((dir_ / name).string(), p, error)) return;
    stopped_ = true;
    throw pc::HostStop{70, error};
  }
  // The closing screen is the last file.
  void End(const Picture& p) override { Frame(p); }
  void Restart(pc::Time) override { files_->Restart(); }
  bool Finish(std::string& error) override {
    // After a failed file the show has already ended saying so.
    std::string late;
    // Called even after a failure, so that the writer can bring the files it took to an end; its
    // reason is then dropped, as the thrown stop has given one.
    bool written = files_->Finish(late);
    if (!written && !stopped_) error = late;
    return written || stopped_;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<PictureFiles> files_;
  bool stopped_ = false;
};

class Shots : public PngSink {
 public:
  Shots(const std::vector<Shot>& shots, PictureWriter write, RgbWriter writeScaled)
      : PngSink(std::move(write)), shots_(shots), taken_(shots.size(), false),
        writeScaled_(std::move(writeScaled)) {}
  void Frame(const Picture& p) override {
    // Noted before the check for pixels, and never lowered, since Finish names it as how far the
    // show got.
    shownUntil_ = std::max(shownUntil_, p.frame.time);
    if (p.pixels == nullptr) return;
    for (size_t i = 0; i < shots_.size(); ++i) {
      // A shot is taken from the first frame with pixels at or after its time, and one frame can
      // serve several shots: with frames at 1.99 s and 2.01 s, a shot at 2 s gets the second.
      if (taken_[i] || pc::TimeToSeconds(p.frame.time) < shots_[i].seconds) continue;
      Take(i, p);
    }
  }
  // A shot at or after the end shows the screen the program left: nothing
  // changes it any more. At the end of a part it shows the frame shown
  // then, which nothing after it in the run changes either.
  void End(const Picture& p) override { TakeTheRest(p); }
  void EndOfPart(const Picture& p) override { TakeTheRest(p); }
  // A shot the show stopped before is a file asked for and not written.
  bool Finish(std::string& error) override {
    // A file that failed to write comes before a shot never reached, as only one reason can be
    // returned.
    if (!PngSink::Finish(error)) return false;
    for (size_t i = 0; i < shots_.size(); ++i) {
      if (taken_[i]) continue;
      error = "cannot write " + shots_[i].file + ": the show stopped at " +
              FormatSeconds(pc::TimeToSeconds(shownUntil_)) + ", before its shot at " +
              FormatSeconds(shots_[i].seconds);
      return false;
    }
    return true;
  }

 private:
  void Take(size_t i, const Picture& p) {
    // Marked before the write, so that a file that fails is not tried again at each following
    // frame.
    taken_[i] = true;
    Shoot(shots_[i].file, p);
  }
  void TakeTheRest(const Picture& p) {
    if (p.pixels == nullptr) return;
    for (size_t i = 0; i < shots_.size(); ++i)
      if (!taken_[i]) Take(i, p);
  }
  void Shoot(const std::string& path, const Picture& p) {
    if (!writeScaled_) return Save(path, p);
    ShotSize size = FourThreeShotSize(p.frame.width);
    // The scaler and the pixel buffer are members, so that several shots share them; writeScaled_
    // gets a pointer into the buffer, which the next shot overwrites.
    ScaledRgb(scaler_, p.pixels, p.frame.width, p.frame.height, p.dac, size.w, size.h, rgb_);
    std::string error;
    if (!writeScaled_(path, size.w, size.h, rgb_.data(), error)) Failed(error);
  }

  std::vector<Shot> shots_;
  std::vector<bool> taken_;
  RgbWriter writeScaled_;
  SharpScaler scaler_;
  std::vector<uint8_t> rgb_;
  pc::Time shownUntil_ = 0;  // the time of the last frame
};

}  // namespace

std::unique_ptr<Sink> MakeStopSink(StopRequest requested, double timeLimitSeconds) {
  return std::make_unique<StopSink>(std::move(requested), timeLimitSeconds);
}

std::unique_ptr<Sink> MakeTerminalSink(bool colours) { return std::make_unique<TerminalSink>(colours); }

std::unique_ptr<Sink> MakeProgressSink(std::FILE* out, double startSeconds, double lengthSeconds) {
  return std::make_unique<ProgressSink>(out, startSeconds, lengthSeconds);
}

std::unique_ptr<PictureFiles> FilesWrittenAtOnce(PictureWriter write) {
  return std::make_unique<WrittenAtOnce>(std::move(write));
}

std::unique_ptr<Sink> MakeFrameFiles(const std::string& dir, std::unique_ptr<PictureFiles> files) {
  return std::make_unique<FrameFiles>(dir, std::move(files));
}

std::unique_ptr<Sink> MakeShots(const std::vector<Shot>& shots, PictureWriter write, RgbWriter writeScaled) {
  return std::make_unique<Shots>(shots, std::move(write), std::move(writeScaled));
}

}  // namespace host

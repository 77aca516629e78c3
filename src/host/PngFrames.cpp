#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include "host/Sinks.h"
#include "media/HostReason.h"
#include "media/Png.h"

namespace host {

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// One file to write: a picture to encode, or the bytes of the one before
// when nothing on screen changed.
struct Job {
  std::string path;
  std::vector<uint8_t> pixels;  // empty when the picture repeats
  std::vector<uint8_t> dac;
  int width = 0, height = 0;
  std::shared_ptr<std::promise<Bytes>> encoded;  // kept for a repeat
  std::shared_future<Bytes> bytes;
};

// Writes `bytes` as the file `path`: first under a hidden name of its own in
// the same folder, renamed only once complete, so that no file is ever cut
// short. False with the reason.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + name + "." + std::to_string(::getpid()) + ".part";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + media::HostReason(errno);
    return false;
  }
  size_t done = 0;
  int failed = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failed = errno;
  if (failed == 0) return true;
  ::unlink(temp.c_str());
  error = "cannot write " + path + ": " + media::HostReason(failed);
  return false;
}

// The picture as an indexed PNG of the colours it uses, in the order of
// their DAC entries: 4 bits a pixel for 16 or fewer. zlib's fastest level
// with the filter libpng leaves an indexed picture: the show's flat areas
// pack well without more effort.
Bytes Encode(const Job& job, std::string& error) {
  media::IndexedPicture png;
  png.width = job.width, png.height = job.height;
  bool used[256] = {};
  for (uint8_t i : job.pixels) used[i] = true;
  uint8_t index[256] = {};
  for (int c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    index[c] = static_cast<uint8_t>(png.palette.size() / 3);
    for (int k = 0; k < 3; ++k) png.palette.push_back(media::DacLevelTo8(job.dac[size_t(3 * c + k)]));
  }
  png.indices.resize(job.pixels.size());
  std::transform(job.pixels.begin(), job.pixels.end(), png.indices.begin(), [&](uint8_t i) { return index[i]; });
  auto out = std::make_shared<std::vector<uint8_t>>();
  std::string reason;
  if (media::EncodeIndexedPng(png, 1, *out, reason)) return out;
  error = "cannot write " + job.path + ": " + reason;
  return nullptr;
}

class PngFrames : public PictureFiles {
 public:
  explicit PngFrames(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~PngFrames() override { Stop(); }

  bool Put(const std::string& path, const Picture& p, std::string& error) override {
    Job job;
    job.path = path;
    PictureChange::Diff d = seen_.Compare(p);
    seen_.Seen(p);
    if (d.Any() || !last_.valid()) {
      size_t n = size_t(p.frame.width) * p.frame.height;
      job.pixels.assign(p.pixels, p.pixels + n);
      job.dac.assign(p.dac, p.dac + 768);
      job.width = p.frame.width, job.height = p.frame.height;
      job.encoded = std::make_shared<std::promise<Bytes>>();
      last_ = job.encoded->get_future().share();
    }
    job.bytes = last_;
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < kQueued * workers_.size() || !error_.empty(); });
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    jobs_.push_back(std::move(job));
    work_.notify_one();
    return true;
  }

  void Restart() override { seen_ = PictureChange(); }

  bool Finish(std::string& error) override {
    Stop();
    error = error_;
    return error_.empty();
  }

 private:
  // Pictures waiting per thread: enough to keep each busy, few enough to
  // keep the memory small.
  static constexpr size_t kQueued = 4;

  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty() || closed_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        room_.notify_one();
      }
      std::string error;
      try {
        if (job.encoded) {
          Bytes encoded;
          try {
            encoded = Encode(job, error);
          } catch (const std::bad_alloc&) {
            error = "cannot write " + job.path + ": out of memory";
          }
          job.encoded->set_value(encoded);
        }
        // An earlier picture (the queue's order: taken before this one) may
        // still be encoding.
        Bytes bytes = job.bytes.get();
        if (bytes != nullptr && WriteWhole(job.path, *bytes, error)) continue;
      } catch (const std::bad_alloc&) {
        error = "cannot write " + job.path + ": out of memory";
      }
      if (error.empty()) error = "cannot write " + job.path + ": its picture could not be encoded";
      std::lock_guard<std::mutex> lock(mutex_);
      if (error_.empty()) error_ = error;
      // Nothing more is written after a failure.
      for (Job& left : jobs_)
        if (left.encoded) left.encoded->set_value(nullptr);
      jobs_.clear();
      room_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
  }

  PictureChange seen_;
  std::shared_future<Bytes> last_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::string error_;  // the first file that failed
  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<PictureFiles> MakePngFrames() {
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  return std::make_unique<PngFrames>(threads);
}

}  // namespace host

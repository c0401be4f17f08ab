// The host's progress interface for long loads.
#pragma once

class LoadStatus {
 public:
  virtual ~LoadStatus() = default;
  // Called with the part done (0 to 1); false asks the caller to stop.
  virtual bool Update(float fraction) = 0;
  // Two further operations of the host's interface; never called here.
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
};

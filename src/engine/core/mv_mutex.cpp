/*
 * Passes Lock and Unlock to a recursive mutex; after Close both do nothing.
 */
#include "engine/core/mv_mutex.h"

void MvMutex::Create() {
  if (!handle_) handle_ = std::make_unique<std::recursive_mutex>();
}
void MvMutex::Close() { handle_.reset(); }
void MvMutex::Lock() {
  if (handle_) handle_->lock();
}
void MvMutex::Unlock() {
  if (handle_) handle_->unlock();
}

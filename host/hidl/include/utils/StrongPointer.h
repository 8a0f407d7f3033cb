// sp<T> and wp<T> live with RefBase in this substitute.
#include <utils/RefBase.h>

// The location-technology manager of the outside location stack: position
// streams that listeners subscribe to, location requests, and the OS
// network-provider glue through which it asks the platform's network
// provider for positions. Substitute: calls are recorded and the tests fire
// positions, status changes and glue requests on the stack thread
// (hostsub/locstack_control.h).
#ifndef HOST_LOCSTACK_PIVRAMANAGER_H
#define HOST_LOCSTACK_PIVRAMANAGER_H
#include <cstdint>

namespace pivra_manager {

// A position: presence flags each followed by the value they mark (fields
// 1 to 45 in order), after the record's type header.
struct PivraLocation {
  uint32_t type;
  bool flag1; int64_t value2; bool flag3; int64_t value4;
  bool flag5; double value6; bool flag7; double value8;
  bool flag9; float value10;
  bool flag11; double value12; bool flag13; int64_t value14;
  bool flag15; float value16; bool flag17; float value18;
  uint16_t value19;
  bool flag20; int32_t value21;
  bool flag22; int32_t value23; int32_t value24; int32_t value25;
  bool flag26; int32_t value27; bool flag28; float value29; bool flag30; float value31; bool flag32; float value33;
  bool flag34; uint16_t value35; bool flag36; uint16_t value37;
  bool flag38; int32_t value39; bool flag40; int32_t value41; bool flag42; int32_t value43; bool flag44; int32_t value45;
};

// A location request, after the record's type header.
struct PivraRequest {
  uint32_t type;
  int32_t providerType;
  int32_t numUpdates;
  int64_t reserved64;
  int64_t interval;
  float displacement;
  int32_t horizontalAccuracy;
  int32_t field7;
  int32_t field8;
};

class IPivraListener {
 public:
  virtual void onLocationChanged(const PivraLocation& location, int status) = 0;
  virtual void onStatusChanged(int status) = 0;
  virtual void onNotification1() = 0;
  virtual void onNotification2() = 0;
  virtual ~IPivraListener() = default;
  virtual int listensTo() const = 0;
};

class OSFramework {
 public:
  static OSFramework* getOSFramework();
};

class PivraManager {
 public:
  // The stream the manager keeps for a stream type.
  int streamOf(int streamType);
  void subscribe(IPivraListener* listener, int stream);
  void unsubscribe(IPivraListener* listener, int stream);
  void addRequest(const PivraRequest& request);
  void removeRequest(const PivraRequest& request);
};
PivraManager* getPivraManager(OSFramework* framework);

class IOsNpGlueCallback {
 public:
  virtual ~IOsNpGlueCallback() = default;
  // 0 when passed on, -1 otherwise.
  virtual int onSetRequest(const PivraRequest* request) = 0;
  virtual void onStopRequest() = 0;
};

class OsNpGlue {
 public:
  static OsNpGlue* getInstance();
  // The callback slot: what the glue calls for network positions (not
  // owned; the glue stops calling the old one before this returns).
  void setCallback(IOsNpGlueCallback* callback);
  void onLocationChanged(const PivraLocation& location);
};

}  // namespace pivra_manager

#endif  // HOST_LOCSTACK_PIVRAMANAGER_H

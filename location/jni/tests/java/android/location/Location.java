package android.location;

/** Stand-in of the platform location record: the values the bridge sets and which of them were set. */
public class Location {
  public final String provider;
  public double latitude, longitude, altitude;
  public long time;
  public float speed, bearing, accuracy, verticalAccuracy, speedAccuracy, bearingAccuracy;
  public boolean hasLatLon, hasTime, hasAltitude, hasSpeed, hasBearing, hasAccuracy;
  public boolean hasVerticalAccuracy, hasSpeedAccuracy, hasBearingAccuracy;

  public Location(String provider) { this.provider = provider; }

  public void setLatitude(double v) { latitude = v; hasLatLon = true; }
  public void setLongitude(double v) { longitude = v; hasLatLon = true; }
  public void setTime(long v) { time = v; hasTime = true; }
  public void setAltitude(double v) { altitude = v; hasAltitude = true; }
  public void setSpeed(float v) { speed = v; hasSpeed = true; }
  public void setBearing(float v) { bearing = v; hasBearing = true; }
  public void setAccuracy(float v) { accuracy = v; hasAccuracy = true; }
  public void setVerticalAccuracyMeters(float v) { verticalAccuracy = v; hasVerticalAccuracy = true; }
  public void setSpeedAccuracyMetersPerSecond(float v) { speedAccuracy = v; hasSpeedAccuracy = true; }
  public void setBearingAccuracyDegrees(float v) { bearingAccuracy = v; hasBearingAccuracy = true; }
}
